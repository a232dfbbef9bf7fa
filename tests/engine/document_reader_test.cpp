// PdfDocument over files from the fixture writer, made by hand where a test
// needs sections or subsections the writer does not make: table, catalog,
// page tree, pages, content streams and decoding.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "engine/log_error.h"
#include "engine/object_reader_handler.h"
#include "engine/own_file_marker.h"
#include "engine/pdf_document.h"
#include "engine/tokenizer.h"
#include "tests/fixtures/pdf_fixture_writer.h"

namespace vellora {
namespace {

using testing::makeObjectsPdf;
using testing::simpleDocument;

// Bundles a file image with the document read from it. The document is built on bytes.c_str() and
// a pointer to handler, so both are declared before document: they are constructed first and
// destroyed after it, and the buffer and handler stay alive as long as the document is used.
struct Parsed {
  std::string bytes;
  ObjectReaderHandler handler;
  std::unique_ptr<PdfDocument> document;
  std::string log;
  explicit Parsed(std::string image) : bytes(std::move(image)) {
    // Only messages logged while the constructor runs end up in log; a test that checks errors
    // from later calls opens its own CapturedDiagnostics.
    CapturedDiagnostics diagnostics;
    document = std::make_unique<PdfDocument>(bytes.c_str(), static_cast<int32_t>(bytes.size()), &handler);
    log = diagnostics.take();
  }
};

// Objects are numbered from 1 in the order simpleDocument lists them: catalog 1, page tree 2, then
// each page followed by its content stream, so three pages are 3, 5 and 7 and the first page's
// stream is 4.
TEST(DocumentReader, ReadsASimpleDocument) {
  Parsed p(makeObjectsPdf(simpleDocument(3)));
  ASSERT_TRUE(p.document->isValid()) << p.log;
  EXPECT_EQ(p.log, "");
  EXPECT_EQ(p.document->pageCount(), 3);
  EXPECT_EQ(p.document->pageList(), (std::vector<int32_t>{3, 5, 7}));
  EXPECT_EQ(p.document->catalogNumber(), 1);
  EXPECT_EQ(p.document->pageTreeRoot(), 2);
  EXPECT_EQ(p.document->pageWidth(), 612);
  EXPECT_EQ(p.document->pageHeight(), 792);
  EXPECT_TRUE(p.document->pagesAreRootKids());
  EXPECT_EQ(p.document->firstContentStream(), 4);
  // The first page names a single stream, so after returning 4 the next call returns 0, which
  // marks the end of its content streams.
  EXPECT_EQ(p.document->nextContentStream(), 0);
}

TEST(DocumentReader, StartAddressWithLineEndsAndTrailingSpace) {
  // Endings tried: LF, CRLF, trailing spaces and blank lines, and no line end at all after %%EOF.
  for (const char* ending : {"\n%%EOF\n", "\r\n%%EOF\r\n", "\n%%EOF  \n\n", "\n%%EOF"}) {
    std::string bytes = makeObjectsPdf(simpleDocument(1));
    // Cuts from the last line break before %%EOF to the end of the file, so only the chosen ending
    // follows the start address.
    bytes.erase(bytes.rfind("\n%%EOF"));
    bytes += ending;
    Parsed p(bytes);
    EXPECT_TRUE(p.document->isValid()) << p.log;
  }
}

TEST(DocumentReader, SubsectionsAndGaps) {
  // Subsections "0 1" and "3 3": objects 1 and 2 stay at offset 0 (unused).
  std::string body = std::string("%PDF-1.3\n% ") + kOwnFileMarker + "\n";
  // Each offset is taken before its object is appended, so the entry points at the "N 0 obj" line.
  const std::size_t o3 = body.size();
  body += "3 0 obj\n<< /Type /Catalog /Pages 4 0 R >>\nendobj\n";
  const std::size_t o4 = body.size();
  body += "4 0 obj\n<< /Type /Pages /Kids [5 0 R] /MediaBox [0 0 595.3 841.9] >>\nendobj\n";
  const std::size_t o5 = body.size();
  body += "5 0 obj\n<< /Type /Page /Contents [6 0 R 9 0 R] >>\nendobj\n";
  const std::size_t table = body.size();
  char entries[100];
  // Each entry is exactly 20 bytes (10-digit offset, space, 5-digit generation, space, "n", space,
  // newline), so three entries need 60 bytes plus the terminator.
  std::snprintf(entries, sizeof entries, "%010zu 00000 n \n%010zu 00000 n \n%010zu 00000 n \n", o3, o4, o5);
  body += "xref\n0 1\n0000000000 65535 f \n3 3\n" + std::string(entries) +
          "trailer\n<< /Size 6 >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  Parsed p(body);
  ASSERT_TRUE(p.document->isValid()) << p.log;
  // Six slots cover object numbers 0 through 5; object 1 appears in no subsection, so its offset
  // stays 0.
  EXPECT_EQ(p.document->objectTableSize(), 6);
  EXPECT_EQ(p.document->objectOffset(1), 0);
  EXPECT_EQ(p.document->catalogNumber(), 3);
  // Inherited MediaBox with fractions dropped.
  EXPECT_EQ(p.document->pageWidth(), 595);
  EXPECT_EQ(p.document->pageHeight(), 841);
  EXPECT_TRUE(p.document->pagesAreRootKids());
  // The /Contents array is returned in order, 6 then 9, then 0. Loading still succeeds even though
  // neither number is in the table.
  EXPECT_EQ(p.document->firstContentStream(), 6);
  EXPECT_EQ(p.document->nextContentStream(), 9);
  EXPECT_EQ(p.document->nextContentStream(), 0);
}

TEST(DocumentReader, PreviousSectionsOlderEntriesDoNotWin) {
  // Update section: object 3 (the page) replaced; /Prev points to the original.
  std::string bytes = makeObjectsPdf(simpleDocument(1));
  // makeObjectsPdf writes a single table, so the first "xref\n" is the original section that /Prev
  // must name.
  const std::size_t firstTable = bytes.find("xref\n");
  const std::size_t newPage = bytes.size();
  bytes += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Contents 4 0 R >>\nendobj\n";
  const std::size_t table = bytes.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", newPage);
  // The update section covers only object 3, and its trailer repeats /Size and /Root. A page width
  // of 100 shows the newer entry for object 3 is used rather than the one in the /Prev section.
  bytes += "xref\n3 1\n" + std::string(entry) + "trailer\n<< /Size 5 /Root 1 0 R /Prev " +
           std::to_string(firstTable) + " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  Parsed p(bytes);
  ASSERT_TRUE(p.document->isValid()) << p.log;
  EXPECT_EQ(p.document->pageWidth(), 100);
  EXPECT_EQ(p.document->pageHeight(), 200);
}

TEST(DocumentReader, PrevLoopEnds) {
  std::string bytes = makeObjectsPdf(simpleDocument(1));
  const std::size_t table = bytes.find("xref\n");
  const std::size_t trailer = bytes.find(">>\nstartxref");
  // Inserts /Prev just before the trailer's closing ">>", pointing at the same table. The file
  // still counts as valid, so meeting a section a second time ends the chain.
  bytes.insert(trailer, " /Prev " + std::to_string(table) + " ");
  Parsed p(bytes);
  EXPECT_TRUE(p.document->isValid()) << p.log;
}

TEST(DocumentReader, CatalogFoundByScanFirstOneCounts) {
  std::vector<std::string> bodies = simpleDocument(1);
  // Move the catalog to object 7: objects 1..6 exist before it.
  bodies[0] = "<< /Type /Other >>";
  bodies.push_back("<< /Foo 1 >>");
  bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  bodies.push_back("<< /Type /Catalog /Pages 99 0 R >>");
  Parsed p(makeObjectsPdf(bodies));
  ASSERT_TRUE(p.document->isValid()) << p.log;
  EXPECT_EQ(p.document->catalogNumber(), 6);
}

TEST(DocumentReader, NestedTreeInheritsMediaBox) {
  // Root 2 has kids 3 (an intermediate node) and 5 (a page); node 3 has the single page 4. Pages
  // are listed depth-first in Kids order, which gives {4, 5}.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R] /MediaBox [0 0 300 400] >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] >>",
      "<< /Type /Page /Parent 3 0 R /Contents 6 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] /Contents 6 0 R >>",
      "<< /Length 0 >>\nstream\n\nendstream",
  };
  Parsed p(makeObjectsPdf(bodies));
  ASSERT_TRUE(p.document->isValid()) << p.log;
  EXPECT_EQ(p.document->pageList(), (std::vector<int32_t>{4, 5}));
  // Page 4 has no box of its own and gets 300 from the root through node 3; page 5 uses its own [0
  // 0 10 20].
  EXPECT_EQ(p.document->mediaBox(0).urx, 300);
  EXPECT_EQ(p.document->mediaBox(1).ury, 20);
  // Page 4 is not a direct kid of the root, so the answer is false.
  EXPECT_FALSE(p.document->pagesAreRootKids());
}

std::string withoutLastEndObjects(std::string bytes, int count) {
  // Replaces each of the last `count` "endobj" keywords with six spaces. The file keeps its
  // length, so every table offset and the start address remain correct.
  for (int i = 0; i < count; ++i) bytes.replace(bytes.rfind("endobj"), 6, "      ");
  return bytes;
}

TEST(DocumentReader, BrokenFilesFailWithTheirMessage) {
  const std::string good = makeObjectsPdf(simpleDocument(2));
  // Replaces only the first match. The EXPECT_NE reports any pattern missing from the fixture, so
  // a case cannot quietly run on the unchanged good file.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string copy = good;
    const std::size_t at = copy.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) copy.replace(at, from.size(), to);
    return copy;
  };
  const std::size_t table = good.find("xref\n");
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"no start address", replace("startxref\n" + std::to_string(table), "startxref\nabc"),
       "Failed to read 'cross-reference table start address'"},
      {"offset not at xref",
       replace("startxref\n" + std::to_string(table), "startxref\n" + std::to_string(table + 3)),
       "Could not find xref"},
      {"offset beyond file", replace("startxref\n" + std::to_string(table), "startxref\n99999999"),
       "Could not find xref"},
      {"missing EOF", replace("%%EOF", "%%EOX"), "EOF not found"},
      {"huge count", replace("xref\n0 7", "xref\n0 2000000000"),
       "Failed to read cross-reference table number of objects"},
      {"truncated table", good.substr(0, table + 40) + "\nstartxref\n" + std::to_string(table) + "\n%%EOF\n",
       "Failed to read a cross-reference revision number"},
      {"no catalog", replace("/Type /Catalog", "/Type /Catalox"), "Catalog object not found"},
      {"catalog without pages", replace("/Pages 2 0 R >>", "/Pages (0 R) >>"), "Pages in Catalog not found"},
      {"page without type", replace("<< /Type /Page /Parent", "<< /Tipe /Page /Parent"),
       "Expected /Type in page dictionary obnum= 3"},
      {"three-number box",
       replace("/MediaBox [0 0 612 792] /Contents 4", "/MediaBox [0 0 612    ] /Contents 4"),
       "no MediaBox or invalid MediaBox defined for /Page object 3"},
      {"pages without kids", replace("/Kids [", "/Kidz ["), "Expected /Kids present in obnum= 2"},
      {"odd type", replace("<< /Type /Page /Parent", "<< /Type /Leaf /Parent"),
       "Expected /Type to be either /Pages or Page object , obnum= 3"},
      {"kid beyond table", replace("3 0 R\n5 0 R", "3 0 R\n60 0 R"), "inavlid object number"},
      {"page without contents", replace("/Contents 4 0 R", "/Contentz 4 0 R"),
       "Failed to read 'Contents' attribute from page object 3."},
      {"kids lead back to the root", replace("3 0 R\n5 0 R", "3 0 R\n2 0 R"),
       "Invalid Kids array in obnum= 2"},
      {"missing endobj at the end", withoutLastEndObjects(good, 2), "could not find endobj"},
      {"endobj glued to the next byte", replace("endobj\n3 0 obj", "endobjX3 0 obj"),
       "endobj not followed by WS"},
  };
  for (const Case& c : cases) {
    Parsed p(c.bytes);
    EXPECT_FALSE(p.document->isValid()) << c.name;
    EXPECT_EQ(p.document->pageCount(), 0) << c.name;
    // Each broken file must be rejected, report no pages, and log its message as a complete
    // "Error: ...\n" line. find() is used because other lines may come before or after it.
    EXPECT_NE(p.log.find("Error: " + c.message + "\n"), std::string::npos) << c.name << ": " << p.log;
  }
}

TEST(DocumentReader, SeekAndReadObjects) {
  Parsed p(makeObjectsPdf(simpleDocument(2)));
  ASSERT_TRUE(p.document->isValid());
  int32_t start = 0;
  int32_t length = 0;
  // start and length cover object 3 from its "3 0 obj" line through the end of the newline after
  // "endobj", so the last 7 bytes are "endobj\n".
  ASSERT_TRUE(p.document->seekObject(3, &start, &length));
  EXPECT_EQ(p.bytes.substr(static_cast<std::size_t>(start), 8), "3 0 obj\n");
  EXPECT_EQ(p.bytes.substr(static_cast<std::size_t>(start + length - 7), 7), "endobj\n");
  CapturedDiagnostics diagnostics;
  // objectTableSize is one past the highest usable number. It and 99 each log "inavlid object
  // number" once, and the failed dictionary read also logs the key and number it was given.
  EXPECT_FALSE(p.document->seekObject(p.document->objectTableSize()));
  EXPECT_EQ(p.document->readDictionaryObject(99, "Pages"), nullptr);
  EXPECT_EQ(diagnostics.take(),
            "Error: inavlid object number\nError: inavlid object number\n"
            "Error: Failed to read dictionary from object [Pages 99]\n");
  // A stream object gives its dictionary; its data is never read.
  std::unique_ptr<PdfObject> dictionary = p.document->readDictionaryObject(4, nullptr);
  ASSERT_NE(dictionary, nullptr);
  EXPECT_NE(dictionary->findValue("/Length"), nullptr);
}

TEST(DocumentReader, DecodesFlateAndPlainStreams) {
  const std::string content = "BT (Inflated text) Tj ET";
  // compressBound gives the largest possible output size; compress writes the actual size into
  // `size`, and resize trims the buffer to it.
  std::string compressed(compressBound(content.size()), '\0');
  uLongf size = compressed.size();
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(compressed.data()), &size,
                     reinterpret_cast<const Bytef*>(content.data()), content.size()),
            Z_OK);
  compressed.resize(size);
  std::vector<std::string> bodies = simpleDocument(1);
  bodies.push_back("<< /Length " + std::to_string(size) + " /Filter /FlateDecode >>\nstream\n" + compressed +
                   "\nendstream");
  bodies.push_back("<< /Length 3 /Filter /LZWDecode >>\nstream\nabc\nendstream");
  Parsed p(makeObjectsPdf(bodies));
  ASSERT_TRUE(p.document->isValid());
  // Object 4 is the fixture page's own stream and object 5 the Flate one; the LZW stream, object
  // 6, is checked separately below.
  for (int32_t number : {4, 5}) {
    ASSERT_TRUE(p.document->seekObject(number));
    ParseContext& context = p.document->context();
    // Tokenizes until a Stream object sits on top of the stack; the loop has an empty body because
    // nextToken does the work.
    while (nextToken(context) && !(context.stack.top() && context.stack.top()->is(ObjectKind::Stream))) {
    }
    std::unique_ptr<PdfObject> stream = context.stack.pop();
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(p.document->decodeStream(*stream));
    const PdfCursor cursor = context.cursor;
    // After decodeStream the context's cursor reads the decoded bytes, from buffer up to end.
    const std::string decoded(cursor.buffer, static_cast<std::size_t>(cursor.end));
    EXPECT_EQ(decoded, number == 4 ? "BT /F1 12 Tf 72 720 Td (Page 1) Tj ET" : content);
    EXPECT_TRUE(p.document->isReadingDecodedStream());
    // finishDecodedStream goes back to reading the file. The stack is cleared so the next seek
    // starts with an empty stack.
    p.document->finishDecodedStream();
    EXPECT_FALSE(p.document->isReadingDecodedStream());
    context.stack.clear();
  }
  ASSERT_TRUE(p.document->seekObject(6));
  ParseContext& context = p.document->context();
  while (nextToken(context) && !(context.stack.top() && context.stack.top()->is(ObjectKind::Stream))) {
  }
  std::unique_ptr<PdfObject> lzw = context.stack.pop();
  ASSERT_NE(lzw, nullptr);
  // /LZWDecode is not decoded, so decodeStream reports failure.
  EXPECT_FALSE(p.document->decodeStream(*lzw));
}

}  // namespace
}  // namespace vellora

namespace vellora {
namespace {

TEST(DocumentReader, DeepPageTreeNeedsNoRecursion) {
  // Root 2 → Pages 3 → Pages 4 → … → one page at the bottom.
  const int depth = 50000;
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>"};
  // Node i is object i + 2 and lists object i + 3 as its only kid. The last node, object 50001,
  // leads to page 50002, whose content stream is 50003.
  for (int i = 0; i < depth; ++i)
    bodies.push_back("<< /Type /Pages /Kids [" + std::to_string(i + 3) + " 0 R] /MediaBox [0 0 1 1] >>");
  bodies.push_back("<< /Type /Page /Contents " + std::to_string(depth + 3) + " 0 R >>");
  bodies.push_back("<< /Length 0 >>\nstream\n\nendstream");
  Parsed p(testing::makeObjectsPdf(bodies));
  // Only the first 200 characters of the log are printed, to keep failure output short.
  EXPECT_TRUE(p.document->isValid()) << p.log.substr(0, 200);
  EXPECT_EQ(p.document->pageCount(), 1);
}

TEST(DocumentReader, SharedNodesCannotMultiplyTheWork) {
  // Every level lists the next node twice: 2^40 pages if nodes were re-walked.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>"};
  for (int i = 0; i < 40; ++i) {
    const std::string next = std::to_string(i + 3) + " 0 R";
    // Both entries name the same node, so 40 levels would give 2^40 paths if every reference were
    // followed. A repeated node is rejected as an invalid Kids array instead, which stops the
    // walk.
    bodies.push_back("<< /Type /Pages /Kids [" + next + " " + next + "] /MediaBox [0 0 1 1] >>");
  }
  bodies.push_back("<< /Type /Page /Contents 1 0 R >>");
  Parsed p(testing::makeObjectsPdf(bodies));
  EXPECT_FALSE(p.document->isValid());
  EXPECT_NE(p.log.find("Invalid Kids array in obnum= "), std::string::npos);
}

}  // namespace
}  // namespace vellora
