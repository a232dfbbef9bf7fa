// The merge writer: byte-exact serialisation, the merged file's layout,
// shared and cyclic references, indirect lengths.
#include <gtest/gtest.h>

#include <string>

#include "engine/log_error.h"
#include "engine/memory_file_sink.h"
#include "engine/merge_writer.h"
#include "engine/object_reader_handler.h"
#include "engine/own_file_marker.h"
#include "tests/fixtures/pdf_fixture_writer.h"

namespace vellora {
namespace {

using testing::makeObjectsPdf;
using testing::simpleDocument;

// Result of one merge as the tests inspect it: whether merge() returned true, the sink's bytes,
// the writer's page object numbers in output order, and the diagnostics text captured while it
// ran.
struct Merged {
  bool ok = false;
  std::string bytes;
  std::vector<int32_t> pages;
  std::string log;
};

// Merges whole images, in the given order, into an in-memory sink. Each MergeInput borrows its
// string's buffer, so the caller's strings must outlive the call. The third field is null here;
// NestedTreeIsFlattenedWithoutTheOldNodes passes a list of page object numbers in that place.
Merged mergeImages(const std::vector<std::string>& images) {
  std::vector<MergeInput> inputs;
  std::size_t total = 0;
  for (const std::string& image : images) {
    inputs.push_back(MergeInput{image.c_str(), static_cast<int32_t>(image.size()), nullptr});
    total += image.size();
  }
  // The first argument is sized to the inputs' total. The second is a cap of 1 << 30 bytes, and
  // SinkLimitFailsTheMerge shows that going past a cap fails the merge.
  MemoryFileSink sink(total, 1u << 30);
  Merged result;
  // Created before the writer and read only after the writer's block ends, so the log covers the
  // writer's whole life, its destructor included.
  CapturedDiagnostics diagnostics;
  {
    // The writer lives in its own block so it is destroyed before the sink is read.
    // InvalidInputFailsButTheFileIsStillClosed relies on the finished file, %%EOF included, being
    // in the bytes even after a failed merge.
    MergeWriter writer(sink);
    result.ok = writer.merge(inputs.data(), inputs.size());
    result.pages = writer.pageNumbers();
  }
  result.log = diagnostics.take();
  result.bytes.assign(sink.data(), sink.length());
  return result;
}

// Returns one object's text from "N 0 obj" through "endobj\n", or "" when no such header exists.
// The leading newline in the search keeps 4 from matching inside "14 0 obj".
std::string objectText(const std::string& file, int number) {
  const std::string header = "\n" + std::to_string(number) + " 0 obj\n";
  const std::size_t start = file.find(header);
  if (start == std::string::npos) return "";
  const std::size_t end = file.find("endobj\n", start + 1);
  // start + 1 skips that newline, and end + 7 takes in "endobj\n", which is seven characters.
  return file.substr(start + 1, end + 7 - start - 1);
}

TEST(MergeWriter, LayoutOfTheMergedFile) {
  Merged m = mergeImages({makeObjectsPdf(simpleDocument(3)), makeObjectsPdf(simpleDocument(2))});
  ASSERT_TRUE(m.ok) << m.log;
  // Catalog 1 and outlines 3 open the file. The page tree root 2 is referred to here but written
  // after the pages, once its /Count and /Kids are known.
  const std::string expectedHead =
      std::string("%PDF-1.3\n% created by Vellora from ") + kOwnFileMarker +
      " PDF merger\n1 0 obj\n<<\n/Type /Catalog\n/Pages 2 0 R\n/Outlines 3 0 R\n>>\n"
      "endobj\n3 0 obj\n<<\n/Type /Outlines\n/Count 0\n>>\nendobj\n";
  EXPECT_EQ(m.bytes.substr(0, expectedHead.size()), expectedHead);
  // Content stream first (children before parents), then its page.
  EXPECT_EQ(objectText(m.bytes, 4),
            "4 0 obj\n<<\n/Length 37 >>\nstream\nBT /F1 12 Tf 72 720 Td (Page 1) Tj ET"
            "endstream\n\nendobj\n");
  EXPECT_EQ(
      objectText(m.bytes, 5),
      "5 0 obj\n<<\n/Type /Page /Parent 2 0 R /MediaBox [0 0 612 792 ]\n/Contents 4 0 R >>\n\nendobj\n");
  // After objects 1 to 3, each page takes two numbers, content first. Page 1 gets content 4 and
  // page 5, so five pages from both inputs end at 13 with no gap.
  EXPECT_EQ(m.pages, (std::vector<int32_t>{5, 7, 9, 11, 13}));
  EXPECT_EQ(objectText(m.bytes, 2),
            "2 0 obj\n<<\n/Type /Pages\n/Count 5\n/Kids [\n5 0 R\n7 0 R\n9 0 R\n11 0 R\n13 0 R\n]\n"
            ">>\nendobj\n");
  // Objects 1..13: a table of 14 entries and /Size 14, offsets pointing at the headers.
  const std::size_t table = m.bytes.find("xref\n0 14\n0000000000 65535 f \n");
  ASSERT_NE(table, std::string::npos);
  // Each table entry is 20 bytes and "xref\n0 14\n" is 10, so entry k starts at table + 10 + 20k.
  // Its first 10 bytes are the offset and the next 10 must read " 00000 n \n"; for k = 1 the
  // offset is read at table + 30.
  for (int number = 1; number <= 13; ++number) {
    const std::size_t offset =
        std::stoul(m.bytes.substr(table + 10 + 20 * static_cast<std::size_t>(number), 10));
    // The offset must land on the object's own header, and "N 0 obj" is the digits of N plus six
    // characters.
    EXPECT_EQ(m.bytes.substr(offset, std::to_string(number).size() + 6), std::to_string(number) + " 0 obj")
        << number;
    EXPECT_EQ(m.bytes.substr(table + 20 + 20 * static_cast<std::size_t>(number), 10), " 00000 n \n");
  }
  // startxref must name the table's own offset.
  EXPECT_NE(m.bytes.find("trailer\n<<\n/Size 14 /Root 1 0 R\n>>\nstartxref\n" + std::to_string(table) +
                         "\n%%EOF\n"),
            std::string::npos);
  // And it reads back.
  ObjectReaderHandler handler;
  // Parsing the result checks that the layout asserted above holds together as a file.
  PdfDocument document(m.bytes.c_str(), static_cast<int32_t>(m.bytes.size()), &handler);
  EXPECT_TRUE(document.isValid());
  EXPECT_EQ(document.pageCount(), 5);
}

TEST(MergeWriter, SerialisesEveryKindInItsFixedForm) {
  std::vector<std::string> bodies = simpleDocument(1);
  // Page object 3 now carries one value of each kind: an empty array and dictionary, booleans,
  // null, literal and hex strings, a real, and a reference to the new object 5.
  bodies[2] =
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R/Annots[]/X<<>>/Flag true"
      "/No false/Nothing null/S(a b)/H<41>/R 1.5/Mask 5 0 R>>";
  bodies.push_back("<< /ImageMask true /Decode [1 0] >>");
  Merged m = mergeImages({makeObjectsPdf(bodies)});
  ASSERT_TRUE(m.ok) << m.log;
  // The image mask the page refers to is written before the page, after content 4, so it stays 5
  // and the page becomes 6. Every array element is followed by a space, as in "[1 0 ]".
  EXPECT_EQ(objectText(m.bytes, 5), "5 0 obj\n<<\n/ImageMask true /Decode [1 0 ]\n>>\n\nendobj\n");
  EXPECT_EQ(objectText(m.bytes, 6),
            "6 0 obj\n<<\n/Type /Page /Parent 2 0 R /MediaBox [0 0 612 792 ]\n/Contents 4 0 R /Annots []\n"
            "/X <<>> /Flag true /No false /Nothing null /S (a b) /H <41> /R 1.5 /Mask 5 0 R >>\n\nendobj\n");
}

TEST(MergeWriter, SharedObjectsAreWrittenOnce) {
  std::vector<std::string> bodies = simpleDocument(2);
  // Source objects are pages 3 and 5, contents 4 and 6, resources 7 and font 8; both pages name
  // resources 7.
  bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 7 0 R >>";
  bodies[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources 7 0 R >>";
  bodies.push_back("<< /Font << /F1 8 0 R >> >>");
  bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  Merged m = mergeImages({makeObjectsPdf(bodies)});
  ASSERT_TRUE(m.ok) << m.log;
  // Counting /BaseFont over the whole output shows the font dictionary was written once, although
  // two pages reach it.
  std::size_t fonts = 0;
  for (std::size_t at = m.bytes.find("/BaseFont"); at != std::string::npos;
       at = m.bytes.find("/BaseFont", at + 1))
    ++fonts;
  EXPECT_EQ(fonts, 1u);
  // Content 4, font 5, resources 6, page 7; page 2: content 8, page 9.
  EXPECT_NE(objectText(m.bytes, 7).find("/Resources 6 0 R"), std::string::npos);
  EXPECT_NE(objectText(m.bytes, 9).find("/Resources 6 0 R"), std::string::npos);
}

TEST(MergeWriter, IndirectLengthIsCopiedFirstAndStillUsed) {
  std::vector<std::string> bodies = simpleDocument(1);
  // The stream's length is held in object 5. 12 is the length of "BT (x) Tj ET", so the copy ends
  // exactly at the data.
  bodies[3] = "<< /Length 5 0 R >>\nstream\nBT (x) Tj ET\nendstream";
  bodies.push_back("12");
  Merged m = mergeImages({makeObjectsPdf(bodies)});
  ASSERT_TRUE(m.ok) << m.log;
  // The length object is written as 4, before the stream that refers to it, and a bare number is
  // followed by a space.
  EXPECT_EQ(objectText(m.bytes, 4), "4 0 obj\n12 \nendobj\n");
  // The stream's /Length is rewritten to 4 0 R, and its 12 data bytes are followed directly by
  // "endstream".
  EXPECT_EQ(objectText(m.bytes, 5),
            "5 0 obj\n<<\n/Length 4 0 R >>\nstream\nBT (x) Tj ETendstream\n\nendobj\n");
}

TEST(MergeWriter, CyclesAreBrokenEveryObjectWrittenOnce) {
  std::vector<std::string> bodies = simpleDocument(1);
  // Page 3 → annotation 5 → back to page 3; annotation 5 ↔ 6.
  bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R] >>";
  bodies.push_back("<< /Type /Annot /P 3 0 R /Popup 6 0 R >>");
  bodies.push_back("<< /Type /Annot /Parent 5 0 R >>");
  Merged m = mergeImages({makeObjectsPdf(bodies)});
  ASSERT_TRUE(m.ok) << m.log;
  // Content 4. The page's number (5) is reserved when the annotation refers
  // back to it, the annotation's (6) when the popup does; the popup is 7.
  EXPECT_EQ(m.pages, (std::vector<int32_t>{5}));
  EXPECT_EQ(objectText(m.bytes, 7), "7 0 obj\n<<\n/Type /Annot /Parent 6 0 R >>\n\nendobj\n");
  EXPECT_EQ(objectText(m.bytes, 6), "6 0 obj\n<<\n/Type /Annot /P 5 0 R /Popup 7 0 R >>\n\nendobj\n");
  EXPECT_NE(objectText(m.bytes, 5).find("/Annots [6 0 R ]"), std::string::npos);
  // Searching with the leading newline, then again after the first hit, shows each of objects 4 to
  // 7 has exactly one header, so the cycle caused no second copy.
  for (const char* header : {"\n4 0 obj", "\n5 0 obj", "\n6 0 obj", "\n7 0 obj"}) {
    const std::size_t first = m.bytes.find(header);
    EXPECT_NE(first, std::string::npos) << header;
    EXPECT_EQ(m.bytes.find(header, first + 1), std::string::npos) << header;
  }
  ObjectReaderHandler handler;
  PdfDocument document(m.bytes.c_str(), static_cast<int32_t>(m.bytes.size()), &handler);
  EXPECT_TRUE(document.isValid());
}

TEST(MergeWriter, MissingObjectsBecomeNullUnreadableOnesFail) {
  std::vector<std::string> bodies = simpleDocument(1);
  // Object 77 does not exist in the source.
  bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Thumb 77 0 R >>";
  Merged missing = mergeImages({makeObjectsPdf(bodies)});
  ASSERT_TRUE(missing.ok) << missing.log;
  // Page 3 becomes 5, after content 4, and its /Thumb is written as null rather than failing the
  // merge.
  EXPECT_NE(objectText(missing.bytes, 5).find("/Thumb null "), std::string::npos);

  // With /Length 500 the data would run past the 12-byte stream, and the merge fails with a
  // diagnostic. bodies still carries /Thumb 77 from above.
  bodies[3] = "<< /Length 500 >>\nstream\nBT (x) Tj ET\nendstream";  // bogus /Length
  Merged bogus = mergeImages({makeObjectsPdf(bodies)});
  EXPECT_FALSE(bogus.ok);
  EXPECT_NE(bogus.log.find("Invalid stream object"), std::string::npos);
}

TEST(MergeWriter, ObjectWithoutEndobjFailsInsteadOfSwallowingTheNext) {
  std::vector<std::string> bodies = simpleDocument(2);
  std::string bytes = makeObjectsPdf(bodies);
  // Object 4 (a content stream) loses its endobj: reading runs into object 5.
  const std::size_t header5 = bytes.find("\n5 0 obj");
  // rfind from object 5's header finds object 4's endobj. Six spaces replace its six letters, so
  // every offset in the table stays valid and only the missing keyword differs.
  const std::size_t end4 = bytes.rfind("endobj", header5);
  bytes.replace(end4, 6, "      ");
  Merged m = mergeImages({bytes});
  EXPECT_FALSE(m.ok);
  EXPECT_NE(m.log.find("could not find endobj"), std::string::npos);
}

TEST(MergeWriter, NestedTreeIsFlattenedWithoutTheOldNodes) {
  // Root 2 has one kid, the inner node 3, which holds pages 4 and 6; both pages share the empty
  // content 5.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 6 0 R] >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
      "<< /Length 0 >>\nstream\n\nendstream",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
  };
  const std::string image = makeObjectsPdf(bodies);
  // Only page object 6 is taken from this input.
  const std::vector<int32_t> onlySecond = {6};
  MergeInput input{image.c_str(), static_cast<int32_t>(image.size()), &onlySecond};
  MemoryFileSink sink(image.size(), 1u << 20);
  MergeWriter writer(sink);
  ASSERT_TRUE(writer.merge(&input, 1));
  const std::string out(sink.data(), sink.length());
  EXPECT_EQ(out.find("/Type /Pages /Parent"), std::string::npos);  // the old inner node is not copied
  // The copied page's /Parent now names the new root 2.
  EXPECT_NE(out.find("/Type /Page /Parent 2 0 R"), std::string::npos);
  // Catalog 1, root 2, outlines 3, the content and the page make five objects, so the table has
  // six entries, counting free entry 0.
  EXPECT_NE(out.find("xref\n0 6\n"), std::string::npos);  // 1, 2, 3, content, page
}

TEST(MergeWriter, InvalidInputFailsButTheFileIsStillClosed) {
  // The second image has a header but no objects or table, so merge() returns false.
  Merged m = mergeImages({makeObjectsPdf(simpleDocument(1)), "%PDF-1.3\nnot really\n"});
  EXPECT_FALSE(m.ok);
  // The output still ends the file with %%EOF.
  EXPECT_NE(m.bytes.find("%%EOF\n"), std::string::npos);
}

TEST(MergeWriter, SinkLimitFailsTheMerge) {
  const std::string image = makeObjectsPdf(simpleDocument(3));
  MergeInput input{image.c_str(), static_cast<int32_t>(image.size()), nullptr};
  // A cap of 300 bytes on a starting size of 16. The three-page output cannot fit, so merge()
  // returns false and the sink reports the failure.
  MemoryFileSink sink(16, 300);
  MergeWriter writer(sink);
  EXPECT_FALSE(writer.merge(&input, 1));
  EXPECT_TRUE(sink.failed());
}

}  // namespace
}  // namespace vellora

namespace vellora {
namespace {

TEST(MergeWriter, InheritedMediaBoxIsWrittenIntoThePage) {
  std::vector<std::string> bodies = testing::simpleDocument(1);
  // Root 2 now carries the box, and page 3 has none of its own.
  bodies[1] = "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 300 400.5] >>";
  bodies[2] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";
  Merged m = mergeImages({testing::makeObjectsPdf(bodies)});
  ASSERT_TRUE(m.ok) << m.log;
  // The inherited box is written as the page dictionary's first entry, with 400.5 written as 400.
  EXPECT_EQ(objectText(m.bytes, 5),
            "5 0 obj\n<<\n/MediaBox [0 0 300 400 ]\n/Type /Page /Parent 2 0 R /Contents 4 0 R >>\n"
            "\nendobj\n");
}

TEST(MergeWriter, LongReferenceChainsNeedNoRecursion) {
  // Page → 5 → 6 → … → 40004: each object refers to the next.
  std::vector<std::string> bodies = testing::simpleDocument(1);
  bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Next 5 0 R >>";
  // Object 5 + i refers to 6 + i, so objects 5 to 40004 form one chain. The last one refers to
  // 40005, which does not exist.
  const int chain = 40000;
  for (int i = 0; i < chain; ++i) bodies.push_back("<< /Next " + std::to_string(i + 6) + " 0 R >>");
  Merged m = mergeImages({testing::makeObjectsPdf(bodies)});
  ASSERT_TRUE(m.ok);
  // Catalog, root, outlines, content, page and the 40000 chain objects make 40005 objects, so the
  // table has chain + 6 = 40006 entries.
  EXPECT_NE(m.bytes.find("xref\n0 " + std::to_string(chain + 6) + "\n"), std::string::npos);
}

}  // namespace
}  // namespace vellora

namespace vellora {
namespace {

// Found by fuzz_merge: a page reaching an inner /Pages node through a damaged
// key copied the old tree, and a page copied that way lost its inherited box.
TEST(MergeWriter, PagesReachedThroughTheOldTreeStayPages) {
  // Page 4's parent key is damaged to /Xarent and still points at inner node 3, whose /Kids lead
  // on to page 6. Both pages rely on root 2 for their 300 by 400 box.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /MediaBox [0 0 300 400] >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 6 0 R] >>",
      "<< /Type /Page /Xarent 3 0 R /Contents 5 0 R >>",
      "<< /Length 0 >>\nstream\n\nendstream",
      "<< /Type /Page /Parent 3 0 R /Contents 5 0 R >>",
  };
  Merged m = mergeImages({testing::makeObjectsPdf(bodies)});
  ASSERT_TRUE(m.ok) << m.log;
  // No inner /Pages node is copied, and the damaged key is redirected to the new root 2.
  EXPECT_EQ(m.bytes.find("/Type /Pages /Parent"), std::string::npos);
  EXPECT_NE(m.bytes.find("/Xarent 2 0 R"), std::string::npos);
  ObjectReaderHandler handler;
  PdfDocument document(m.bytes.c_str(), static_cast<int32_t>(m.bytes.size()), &handler);
  ASSERT_TRUE(document.isValid());
  EXPECT_EQ(document.pageCount(), 2);
  // mediaBox(1) is the second page, source 6, which page 4 reaches through node 3; it keeps the
  // root's width of 300.
  EXPECT_EQ(document.mediaBox(1).urx, 300);
}

}  // namespace
}  // namespace vellora

namespace vellora {
namespace {

// Found by fuzz_merge: /Contents naming no object became null, and the
// merged file then failed to read back.
TEST(MergeWriter, MissingContentsBecomesABlankPage) {
  std::vector<std::string> bodies = testing::simpleDocument(1);
  // Object number 0 names no object in use, so this reference points at nothing.
  bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 0 0 R >>";
  Merged m = mergeImages({testing::makeObjectsPdf(bodies)});
  ASSERT_TRUE(m.ok) << m.log;
  // Such a /Contents is written as an empty array, giving a page with no content, and the file
  // still parses.
  EXPECT_NE(m.bytes.find("/Contents []\n"), std::string::npos);
  ObjectReaderHandler handler;
  PdfDocument document(m.bytes.c_str(), static_cast<int32_t>(m.bytes.size()), &handler);
  EXPECT_TRUE(document.isValid());
}

}  // namespace
}  // namespace vellora
