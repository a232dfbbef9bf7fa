// Throughput of encryptFile on two product-form inputs, beside RC4 alone on
// the same number of bytes and a plain buffered copy of the file (the I/O
// floor).
//
//   bench_encrypt --make-inputs DIR   writes the inputs into DIR and exits
//   bench_encrypt [benchmark flags]   runs the benchmarks on the inputs in
//                                     $VELLORA_BENCH_DIR (default
//                                     /tmp/vellora-bench-security), making
//                                     them first when missing
//
// Inputs: pages1000.pdf, the product-form fixture with 1000 pages of text and
// graphics in plain content streams (a long print job: many small streams
// and objects); large.pdf,
// one page drawing 26 uncompressed 1600×1600 RGB images (about 200 MB in a
// few large streams).
#include "security/encrypt_file.h"
#include "security/rc4.h"

#include "engine/own_file_marker.h"
#include "tests/fixtures/pdf_fixture_writer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writes a product-form PDF object by object, straight to a file, recording offsets.
class PdfStreamWriter {
 public:
  // When fopen fails, file_ stays null. Writes then do nothing, and ok() reports false.
  explicit PdfStreamWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (file_) write("%PDF-1.4\n%" + std::string(vellora::kOwnFileMarker) + " benchmark input\n");
  }
  ~PdfStreamWriter() {
    if (file_) std::fclose(file_);
  }
  bool ok() const { return file_ != nullptr && ok_; }

  // offset_ advances even when nothing is written or fwrite fails. Recorded object offsets
  // therefore match the bytes a successful write would have produced, and the failure is kept in
  // ok_.
  void write(const void* data, std::size_t count) {
    if (file_ && std::fwrite(data, 1, count, file_) != count) ok_ = false;
    offset_ += count;
  }
  void write(const std::string& text) { write(text.data(), text.size()); }

  void object(int number, const std::string& body) {
    begin(number);
    write(body + "\nendobj\n");
  }
  void stream(int number, const std::string& dictionary, const std::vector<std::uint8_t>& data) {
    begin(number);
    // The dictionary text goes straight after the /Length value, so callers begin it with a space.
    // An empty string gives a bare /Length dictionary.
    write("<< /Length " + std::to_string(data.size()) + dictionary + " >>\nstream\n");
    write(data.data(), data.size());
    write("\nendstream\nendobj\n");
  }
  bool finish() {
    // The table's own offset is taken before anything is written, because startxref must point at
    // the "xref" keyword.
    const std::size_t table = offset_;
    char line[64];
    write("xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n");
    for (std::size_t k = 1; k < offsets_.size(); ++k) {
      // Each entry is exactly 20 bytes: a 10-digit zero-padded offset, a space, the generation
      // "00000", a space, "n", a space and a newline. This is the fixed width that cross-reference
      // tables require.
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets_[k]);
      write(line);
    }
    write("trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(table) + "\n%%EOF\n");
    // The result of fclose is checked because buffered write errors can first appear on close.
    // file_ is nulled so the destructor does not close the file a second time.
    bool closed = file_ != nullptr && std::fclose(file_) == 0;
    file_ = nullptr;
    return closed && ok_;
  }

 private:
  void begin(int number) {
    // offsets_ grows to hold the new number. Any skipped numbers are left at offset 0.
    if (offsets_.size() <= std::size_t(number)) offsets_.resize(std::size_t(number) + 1, 0);
    offsets_[std::size_t(number)] = offset_;
    write(std::to_string(number) + " 0 obj\n");
  }

  std::FILE* file_;
  bool ok_ = true;
  std::size_t offset_ = 0;
  // Slot 0 stands for the free object 0, so size() is always the highest object number plus one.
  // That value is written as both the xref count and /Size.
  std::vector<std::size_t> offsets_{0};
};

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

bool makeLargeImages(const std::string& path, int images, int side) {
  PdfStreamWriter pdf(path);
  std::string resources, content;
  for (int k = 0; k < images; ++k) {
    // Objects 1 to 4 are the catalog, page tree, page and content. Image k is object 5 + k.
    resources += " /Im" + std::to_string(k) + " " + std::to_string(5 + k) + " 0 R";
    // Each image is drawn 20 points square. It is placed at x = 40 + 21·(k mod 25) and y = 500 −
    // 30·(k / 25). With 26 images, image 25 starts a second row at (40, 470).
    content += "q 20 0 0 20 " + std::to_string(40 + 21 * (k % 25)) + " " +
               std::to_string(500 - 30 * (k / 25)) + " cm /Im" + std::to_string(k) + " Do Q\n";
  }
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]\n/Resources << /XObject <<" +
                    resources + " >> >>\n/Contents 4 0 R >>");
  pdf.stream(4, "", bytesOf(content));
  // For side 1600 this is 1600·1600·3 = 7,680,000 bytes per image. Twenty-six images make
  // 199,680,000 bytes of stream data.
  std::vector<std::uint8_t> pixels(std::size_t(side) * std::size_t(side) * 3);
  std::mt19937 random(11);
  for (int k = 0; k < images; ++k) {
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      std::uint32_t v = random();
      // The buffer is filled four bytes at a time from a Mersenne Twister seeded with 11. The min
      // clips the last write when the size is not a multiple of 4. The generator carries on
      // between images, so each image gets different bytes.
      std::memcpy(pixels.data() + i, &v, std::min<std::size_t>(4, pixels.size() - i));
    }
    pdf.stream(5 + k,
               " /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
                   std::to_string(side) + " /ColorSpace /DeviceRGB /BitsPerComponent 8",
               pixels);
  }
  return pdf.finish();
}

std::string inputFolder() {
  const char* dir = std::getenv("VELLORA_BENCH_DIR");
  // An empty VELLORA_BENCH_DIR is treated as if it were unset.
  return dir && *dir ? dir : "/tmp/vellora-bench-security";
}

// Existing files are kept as they are and never regenerated. Changing these options therefore
// takes effect only after the old inputs are deleted. An error from create_directories shows up
// later as a failed write.
bool makeInputs(const std::string& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  bool ok = true;
  if (!fs::exists(dir + "/pages1000.pdf")) {
    vellora::testing::FixtureOptions options;
    options.pages = 1000;
    options.links = {"http://example.com/first", "https://vellora.example/second"};
    options.trickyStream = true;
    // The write is placed before "&& ok", so both inputs are still attempted after one fails.
    ok = vellora::testing::writeProductPdf(dir + "/pages1000.pdf", options) && ok;
  }
  if (!fs::exists(dir + "/large.pdf")) ok = makeLargeImages(dir + "/large.pdf", 26, 1600) && ok;
  return ok;
}

const char* kInputs[] = {"pages1000.pdf", "large.pdf"};

void BM_EncryptFile(benchmark::State& state) {
  const std::string in = inputFolder() + "/" + kInputs[state.range(0)];
  const std::string out = inputFolder() + "/bench-out.pdf";
  const int keyLength = int(state.range(1));
  for (auto _ : state) {
    // keyLength comes from the registration, 5 or 16. After the first failure the benchmark is
    // marked skipped, and the loop exits.
    if (!vellora::encryptFileWithSeed(in, out, "user", "owner", -64, keyLength, 1)) {
      state.SkipWithError("encryptFile failed");
      break;
    }
  }
  // Throughput is counted against the input file's size, not the encrypted output's size, so the
  // rate compares directly with BM_Rc4Only and BM_CopyOnly.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(in)));
  state.SetLabel(kInputs[state.range(0)]);
  fs::remove(out);
}

// RC4 alone over as many bytes as the file has, in memory.
void BM_Rc4Only(benchmark::State& state) {
  const std::string in = inputFolder() + "/" + kInputs[state.range(0)];
  // The buffer matches the input's byte count, but its contents are a constant 0x5a. Only the
  // amount of data is taken from the file.
  std::vector<std::uint8_t> buffer(fs::file_size(in), 0x5a);
  const std::uint8_t key[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (auto _ : state) {
    vellora::rc4Transform(key, sizeof key, buffer.data(), buffer.data(), buffer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buffer.size()));
  state.SetLabel(kInputs[state.range(0)]);
}

// Reading and writing the file through the same buffer size, no work: the I/O floor.
void BM_CopyOnly(benchmark::State& state) {
  const std::string in = inputFolder() + "/" + kInputs[state.range(0)];
  const std::string out = inputFolder() + "/bench-copy.pdf";
  std::vector<char> buffer(256 * 1024);
  for (auto _ : state) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> src(std::fopen(in.c_str(), "rb"), std::fclose);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> dst(std::fopen(out.c_str(), "wb"), std::fclose);
    // Turning off stdio buffering makes each fread and fwrite move up to 256 KiB directly. setvbuf
    // must come before any other operation on the stream, as it does here.
    std::setvbuf(src.get(), nullptr, _IONBF, 0);
    std::setvbuf(dst.get(), nullptr, _IONBF, 0);
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), src.get())) > 0;)
      std::fwrite(buffer.data(), 1, n, dst.get());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(in)));
  state.SetLabel(kInputs[state.range(0)]);
  fs::remove(out);
}

}  // namespace

// Four runs: each input (index 0 or 1 into kInputs) with key length 5 and with key length 16.
BENCHMARK(BM_EncryptFile)->ArgsProduct({{0, 1}, {5, 16}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rc4Only)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // This path returns before benchmark::Initialize, so no benchmark flags are parsed or run.
  if (argc == 3 && std::strcmp(argv[1], "--make-inputs") == 0) {
    bool ok = makeInputs(argv[2]);
    if (!ok) std::fprintf(stderr, "bench_encrypt: cannot write the inputs in %s\n", argv[2]);
    return ok ? 0 : 1;
  }
  // The inputs must exist before any benchmark runs, because each benchmark reads the file size
  // from the inputs.
  if (!makeInputs(inputFolder())) {
    std::fprintf(stderr, "bench_encrypt: cannot write the inputs in %s\n", inputFolder().c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  // Any argument the library does not recognise ends the program with status 1 before anything is
  // run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
