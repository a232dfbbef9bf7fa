// PdfEngine on product-form files: the own-file check, page operations and
// their results as real readers see them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "engine/log_error.h"
#include "engine/object_reader_handler.h"
#include "engine/own_file_marker.h"
#include "engine/pdf_engine.h"
#include "platform/file_descriptor.h"
#include "tests/engine/peer_checks.h"
#include "tests/fixtures/pdf_fixture_writer.h"

namespace vellora {
namespace {

using testing::expectPeersAgree;
using testing::FixtureOptions;
using testing::TempRoot;

// Writes a product-form fixture with five text lines per page and returns its path. A failed write
// is recorded by EXPECT_TRUE, but the path is returned anyway.
std::string fixtureFile(const TempRoot& root, const std::string& name, int pages, bool flate = false,
                        const std::string& title = "Fixture") {
  FixtureOptions options;
  options.pages = pages;
  options.flate = flate;
  options.textLines = 5;
  options.title = title;
  const std::string path = root.file(name);
  EXPECT_TRUE(testing::writeProductPdf(path, options));
  return path;
}

// Builds the one-byte-per-page flags that the page operations take, indexed from 0. For example,
// select(5, {2, 4}) gives {0, 0, 1, 0, 1}.
std::vector<uint8_t> select(int pages, std::initializer_list<int> chosen) {
  std::vector<uint8_t> selection(static_cast<std::size_t>(pages), 0);
  for (int page : chosen) selection[static_cast<std::size_t>(page)] = 1;
  return selection;
}

// Writes the engine's current image to path and returns each page's heading number in file order.
std::vector<int> headingsAfterWrite(const PdfEngine& engine, const std::string& path) {
  EXPECT_TRUE(engine.writeImage(path));
  return testing::pageHeadings(path);
}

TEST(OwnFileCheck, MarkerWindowAndEncryptTail) {
  const std::string marker = kOwnFileMarker;
  // Builds `before` bytes of 'x', then the middle text, then `after` bytes of 'y'.
  auto padded = [](std::size_t before, const std::string& middle, std::size_t after) {
    return std::string(before, 'x') + middle + std::string(after, 'y');
  };
  struct Case {
    const char* name;
    std::string bytes;
    FileCheck expected;
  } cases[] = {
      {"marker at 200", padded(200, marker, 1000), FileCheck::Ok},
      {"marker at 201", padded(201, marker, 1000), FileCheck::NotProductFile},
      {"no marker", padded(0, "", 1000), FileCheck::NotProductFile},
      {"Encrypt in the last 200", padded(0, marker, 1000) + "/Encrypt 5 0 R" + std::string(180, 'z'),
       FileCheck::Encrypted},
      {"Encrypt just before the last 200", padded(0, marker, 1000) + "Encrypt" + std::string(200, 'z'),
       FileCheck::Ok},
      {"150-byte file with Encrypt", padded(0, marker + "Encrypt", 150 - marker.size() - 7), FileCheck::Ok},
  };
  // The marker may start at byte 200 but not at 201. "/Encrypt 5 0 R" is 14 characters and
  // "Encrypt" starts at its second, so with 180 more bytes it starts 193 from the end and is
  // caught; the one starting 207 from the end is not. The 150-byte file contains "Encrypt" yet
  // checks Ok.
  for (const Case& c : cases) EXPECT_EQ(checkOwnFile(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
}

TEST(PdfEngine, LoadRefusesFilesItDoesNotOwn) {
  TempRoot root;
  PdfEngine engine;
  // A missing path reports Unreadable.
  EXPECT_FALSE(engine.load(root.file("missing.pdf")));
  EXPECT_EQ(engine.lastFileCheck(), FileCheck::Unreadable);
  std::string foreign = testing::makeProductPdf(FixtureOptions{});
  // Overwriting the marker with dashes of the same length keeps every other byte, so the own-file
  // check alone rejects it.
  foreign.replace(foreign.find(kOwnFileMarker), kOwnFileMarkerLength, std::string(kOwnFileMarkerLength, '-'));
  testing::writeFile(root.file("foreign.pdf"), foreign);
  EXPECT_FALSE(engine.load(root.file("foreign.pdf")));
  EXPECT_EQ(engine.lastFileCheck(), FileCheck::NotProductFile);
  std::string broken = testing::makeProductPdf(FixtureOptions{});
  // Halving the file and appending "%%EOF" leaves the early marker in place, so the failure is
  // reported as Unparsable and no pages remain. DiscardedDiagnostics is scoped to this load.
  broken.resize(broken.size() / 2);
  broken += "\n%%EOF\n";
  testing::writeFile(root.file("broken.pdf"), broken);
  {
    DiscardedDiagnostics quiet;
    EXPECT_FALSE(engine.load(root.file("broken.pdf")));
  }
  EXPECT_EQ(engine.lastFileCheck(), FileCheck::Unparsable);
  EXPECT_EQ(engine.pageCount(), 0);
}

// A descriptor the caller opened is read whole from its start, whatever
// its offset, which is left alone; anything but a regular file is refused.
TEST(PdfEngine, LoadOpenFileReadsTheWholeFile) {
  TempRoot root;
  const std::string path = fixtureFile(root, "three.pdf", 3);
  const std::string bytes = testing::readFile(path);
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file);
  ASSERT_EQ(::lseek(file.get(), 100, SEEK_SET), 100);
  PdfEngine engine;
  ASSERT_TRUE(engine.loadOpenFile(file.get()));
  EXPECT_EQ(engine.pageCount(), 3);
  EXPECT_EQ(std::string(engine.image(), static_cast<std::size_t>(engine.imageLength())), bytes);
  EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), 100);

  // A pipe's read end, a directory and -1 are each refused with Unreadable.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  platform::UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
  platform::UniqueFd folder(::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (int fd : {readEnd.get(), folder.get(), -1}) {
    EXPECT_FALSE(engine.loadOpenFile(fd)) << fd;
    EXPECT_EQ(engine.lastFileCheck(), FileCheck::Unreadable) << fd;
  }
}

TEST(PdfEngine, MoveOrders) {
  // Each case gives selected indices from 0, a target and the expected headings. The selected
  // pages keep their order and follow the page at index target, and -1 puts them first. With {2,
  // 4} and target 0, pages 3 and 5 follow page 1, giving 1, 3, 5, 2, 4. With target 4, itself
  // selected, they land after page 4.
  struct Case {
    std::initializer_list<int> selected;
    int32_t target;
    std::vector<int> order;  // page numbers from 1
  } cases[] = {
      {{2, 4}, 0, {1, 3, 5, 2, 4}},  {{2, 4}, 4, {1, 2, 4, 3, 5}},
      {{2, 4}, -1, {3, 5, 1, 2, 4}}, {{0, 1}, -1, {1, 2, 3, 4, 5}},
      {{0}, 4, {2, 3, 4, 5, 1}},     {{4}, 99, {1, 2, 3, 4, 5}},  // a target past the end keeps the pages
      {{}, 2, {1, 2, 3, 4, 5}},
  };
  TempRoot root;
  const std::string source = fixtureFile(root, "five.pdf", 5);
  for (const Case& c : cases) {
    // A fresh engine per case, each loading the same unchanged source.
    PdfEngine engine;
    ASSERT_TRUE(engine.load(source));
    ASSERT_TRUE(engine.movePages(select(5, c.selected), c.target));
    EXPECT_EQ(engine.pageCount(), 5);
    const std::string out = root.file("moved.pdf");
    EXPECT_EQ(headingsAfterWrite(engine, out), c.order) << "target " << c.target;
    expectPeersAgree(out, c.order);
  }
}

TEST(PdfEngine, PageSizesFollowTheirPagesAfterAMove) {
  TempRoot root;
  PdfEngine engine;
  // Pages 1 and 2 are 612 wide; the appended page 3 is 842 wide.
  ASSERT_TRUE(engine.load(fixtureFile(root, "a.pdf", 2)));
  FixtureOptions wide;
  wide.pages = 1;
  wide.width = 842;
  wide.height = 595;
  ASSERT_TRUE(testing::writeProductPdf(root.file("wide.pdf"), wide));
  ASSERT_TRUE(engine.append(root.file("wide.pdf")));
  // Moving index 2 to the front must carry its box along, so index 0 is 842 wide and index 1 is
  // 612.
  ASSERT_TRUE(engine.movePages(select(3, {2}), -1));
  EXPECT_EQ(engine.document()->mediaBox(0).urx, 842);
  EXPECT_EQ(engine.document()->mediaBox(1).urx, 612);
  EXPECT_EQ(engine.document()->pageWidth(), 842);  // the current page was loaded again
}

TEST(PdfEngine, MoveThatDoesNotFitRebuildsTheFile) {
  // A fixture whose /Kids is squeezed to "[8 0 R 10 0 R 12 0 R]": no room
  // for one line per entry. The bytes saved become spaces after the ']'.
  TempRoot root;
  FixtureOptions options;
  options.pages = 3;
  std::string bytes = testing::makeProductPdf(options);
  // open is the index of '[' (find + 6), and close is the first ']' after it.
  const std::size_t open = bytes.find("/Kids [") + 6;
  const std::size_t close = bytes.find(']', open);
  std::string kids = bytes.substr(open + 1, close - open - 1);
  std::string squeezed;
  // Runs of spaces, CR and LF become one space, and leading ones are dropped; trailing ones are
  // cut below. A list with one entry per line would become "8 0 R 10 0 R 12 0 R".
  for (char c : kids) {
    const bool space = c == ' ' || c == '\n' || c == '\r';
    if (space && (squeezed.empty() || squeezed.back() == ' ')) continue;
    squeezed += space ? ' ' : c;
  }
  while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
  // The replacement covers the old list and its ']' at the same total length, so every offset in
  // the table still holds.
  bytes.replace(open + 1, kids.size() + 1, squeezed + "]" + std::string(kids.size() - squeezed.size(), ' '));
  testing::writeFile(root.file("tight.pdf"), bytes);
  PdfEngine engine;
  ASSERT_TRUE(engine.load(root.file("tight.pdf")));
  ASSERT_TRUE(engine.movePages(select(3, {2}), -1));
  const std::string out = root.file("out.pdf");
  EXPECT_EQ(headingsAfterWrite(engine, out), (std::vector<int>{3, 1, 2}));
  expectPeersAgree(out, {3, 1, 2});
}

TEST(PdfEngine, AppendInsertAndDelete) {
  TempRoot root;
  const std::string three = fixtureFile(root, "three.pdf", 3);
  const std::string two = fixtureFile(root, "two.pdf", 2, true, "Second");
  const std::string out = root.file("out.pdf");

  PdfEngine appended;
  ASSERT_TRUE(appended.append(three));  // nothing open: loads
  ASSERT_TRUE(appended.append(two));
  // Three pages plus two.
  EXPECT_EQ(appended.pageCount(), 5);
  ASSERT_TRUE(appended.writeImage(out));
  // Headings restart at 1 for the second file's pages.
  expectPeersAgree(out, {1, 2, 3, 1, 2});

  PdfEngine inserted;
  ASSERT_TRUE(inserted.load(three));
  ASSERT_TRUE(inserted.insert(two, 0));  // after page 0 (the first page)
  ASSERT_TRUE(inserted.writeImage(out));
  // The second file's pages 1 and 2 land after the first file's page 1.
  expectPeersAgree(out, {1, 1, 2, 2, 3});
  PdfEngine first;
  ASSERT_TRUE(first.load(three));
  // -1 inserts before the first page.
  ASSERT_TRUE(first.insert(two, -1));
  ASSERT_TRUE(first.writeImage(out));
  expectPeersAgree(out, {1, 2, 1, 2, 3});

  PdfEngine deleted;
  // Loads the last file written, with headings 1, 2, 1, 2, 3, and keeps only index 2, the first
  // file's page 1.
  ASSERT_TRUE(deleted.load(out));
  ASSERT_TRUE(deleted.deletePages(select(5, {0, 1, 3, 4})));
  EXPECT_EQ(deleted.pageCount(), 1);
  ASSERT_TRUE(deleted.writeImage(out));
  expectPeersAgree(out, {1});
  // The table lists the new file's objects only: catalog, root, outlines,
  // fonts, content, page (no object of a deleted page survives).
  const std::string bytes = testing::readFile(out);
  const std::size_t table = bytes.find("xref\n0 ");
  ASSERT_NE(table, std::string::npos);
  // stoi reads the entry count right after "xref\n0 ". Fewer than 12 entries shows the deleted
  // pages' objects were dropped.
  const int entries = std::stoi(bytes.substr(table + 7));
  EXPECT_LT(entries, 12);
  EXPECT_EQ(bytes.find("Page 2"), std::string::npos);
}

TEST(PdfEngine, DeletingEveryPageFailsAndChangesNothing) {
  TempRoot root;
  PdfEngine engine;
  ASSERT_TRUE(engine.load(fixtureFile(root, "two.pdf", 2)));
  const std::string before(engine.image(), static_cast<std::size_t>(engine.imageLength()));
  // Deleting both of two pages fails; the count and the image bytes are compared with before.
  EXPECT_FALSE(engine.deletePages(select(2, {0, 1})));
  EXPECT_EQ(engine.pageCount(), 2);
  EXPECT_EQ(std::string(engine.image(), static_cast<std::size_t>(engine.imageLength())), before);
}

TEST(PdfEngine, FailedAppendOrInsertLeavesTheDocumentUntouched) {
  TempRoot root;
  PdfEngine engine;
  ASSERT_TRUE(engine.load(fixtureFile(root, "two.pdf", 2)));
  const std::string before(engine.image(), static_cast<std::size_t>(engine.imageLength()));
  const PdfDocument* document = engine.document();
  std::string encrypted = testing::makeProductPdf(FixtureOptions{});
  // Inserting "% /Encrypt" as a comment just before the trailer puts the word in the file's tail.
  encrypted.insert(encrypted.rfind("trailer"), "% /Encrypt\n");
  testing::writeFile(root.file("encrypted.pdf"), encrypted);
  std::string damaged = testing::makeProductPdf(FixtureOptions{});
  // Renames /Length to a key of the same length, so offsets stay valid.
  damaged.replace(damaged.find("/Length "), 8, "/Lenxth ");
  testing::writeFile(root.file("damaged.pdf"), damaged);
  DiscardedDiagnostics quiet;
  for (const std::string& path :
       {root.file("encrypted.pdf"), root.file("damaged.pdf"), root.file("none.pdf")}) {
    EXPECT_FALSE(engine.append(path)) << path;
    EXPECT_FALSE(engine.insert(path, 0)) << path;
    // Each failure must leave the same document object and identical image bytes.
    EXPECT_EQ(engine.document(), document);
    EXPECT_EQ(std::string(engine.image(), static_cast<std::size_t>(engine.imageLength())), before);
  }
}

TEST(PdfEngine, TrickyStreamsAndLinksSurviveARebuild) {
  TempRoot root;
  FixtureOptions options;
  options.pages = 2;
  options.trickyStream = true;
  options.links = {"http://example.com/a"};
  options.literalLink = true;
  options.flate = true;
  ASSERT_TRUE(testing::writeProductPdf(root.file("tricky.pdf"), options));
  PdfEngine engine;
  ASSERT_TRUE(engine.load(root.file("tricky.pdf")));
  // Appending the file to itself gives headings 1, 2, 1, 2, and deleting index 1 leaves 1, 1, 2.
  ASSERT_TRUE(engine.append(root.file("tricky.pdf")));
  ASSERT_TRUE(engine.deletePages(select(4, {1})));
  const std::string out = root.file("out.pdf");
  ASSERT_TRUE(engine.writeImage(out));
  expectPeersAgree(out, {1, 1, 2});
  const std::string bytes = testing::readFile(out);
  EXPECT_NE(bytes.find(testing::kTrickyText), std::string::npos);
  EXPECT_NE(bytes.find(testing::kLiteralLinkUri), std::string::npos);
  // checkProductForm returns "" when the output passes.
  EXPECT_EQ(testing::checkProductForm(bytes), "");
}

TEST(PdfEngine, WriteImageReportsFailure) {
  PdfEngine engine;
  // With nothing loaded, writing fails; a path under missing folders fails as well.
  EXPECT_FALSE(engine.writeImage("/tmp/nothing-open.pdf"));
  TempRoot root;
  ASSERT_TRUE(engine.load(fixtureFile(root, "one.pdf", 1)));
  EXPECT_FALSE(engine.writeImage(root.file("no/such/folder/out.pdf")));
}

// A handler plugged in through the factory sees every document the engine reads.
class RecordingHandler : public ObjectReaderHandler {
 public:
  // Keeps the caller's vector pointer, so the vector must outlive the handler.
  explicit RecordingHandler(std::vector<PdfDocument*>* seen) : seen_(seen) {}
  // Records each document this handler is attached to, in order.
  void attachDocument(PdfDocument* document) override { seen_->push_back(document); }

 private:
  std::vector<PdfDocument*>* seen_;
};

TEST(PdfEngine, HandlerSeam) {
  std::vector<PdfDocument*> seen;
  int made = 0;
  // The factory counts its calls. made == 1 after both load and append shows that one handler
  // serves both.
  PdfEngine engine([&] {
    ++made;
    return std::make_unique<RecordingHandler>(&seen);
  });
  TempRoot root;
  ASSERT_TRUE(engine.load(fixtureFile(root, "a.pdf", 2)));
  ASSERT_TRUE(engine.append(root.file("a.pdf")));
  EXPECT_EQ(made, 1);
  // At least the loaded document and the one after the append were attached. The last one is the
  // engine's current document, which holds the engine's handler.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back(), engine.document());
  EXPECT_EQ(engine.document()->handler(), engine.handler());
}

}  // namespace
}  // namespace vellora
