// The editor without a display: page layout and hit tests as functions of
// page sizes, zoom and client size; the click rules; the drop question; the
// page commands against a real engine (pages read back with pdftotext);
// undo and redo down to the bytes the engine wrote; Save.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/edit_session.h"
#include "editor/page_layout.h"
#include "editor/page_selection.h"
#include "platform/message_box.h"
#include "tests/fixtures/pdf_fixture_writer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"
#include "viewer/strings.h"
#include "viewer/viewer_state.h"

using namespace vellora;
using namespace vellora::editor;
using vellora::testing::ScopedEnv;
using vellora::testing::TempRoot;

namespace {

// Every layout case builds on pages of 612 by 792 points. The count must not be negative, because
// it is cast to a size.
std::vector<PageSize> letters(int count) { return std::vector<PageSize>(static_cast<std::size_t>(count), {612, 792}); }

// The result has one entry per page, 1 where the page is selected, as the selection functions take
// it. Every listed page must lie in 0..count−1 because the subscript is not checked; a page listed
// twice just stays 1.
Selection selectionOf(int count, std::vector<int> pages) {
  Selection s(static_cast<std::size_t>(count), 0);
  for (int p : pages) s[static_cast<std::size_t>(p)] = 1;
  return s;
}

// ---- layout ---------------------------------------------------------------

TEST(EditorLayout, GapGrowsBelowTwentyPerCent) {
  // Each case pairs a zoom with the gap the layout must choose. Below 0.2 the gap is 20 / zoom, so
  // 0.1 gives 200 and 0.19 about 105.3; from 0.2 up it stays 20.
  struct Case {
    double zoom;
    double gap;
  } cases[] = {{0.1, 200}, {0.19, 20 / 0.19}, {0.2, 20}, {0.8, 20}, {2.0, 20}};
  for (const Case& c : cases) {
    PageLayout layout;
    // The two 96s make the pixel scale zoom × 96 / 72, for example 0.1333 at 10%, the factor the
    // worked pixel numbers below use.
    layout.setPages(letters(3), c.zoom, 1, 96, 96);
    EXPECT_DOUBLE_EQ(layout.gap(), c.gap) << "zoom " << c.zoom;
    // Rows: page height plus the gap each.
    EXPECT_DOUBLE_EQ(layout.totalHeight(), 3 * (792 + c.gap)) << "zoom " << c.zoom;
  }
}

// Each case gives a client width and the left edge the layout must report. The row of pages is
// centred when it is narrower than the client and starts at 0 otherwise.
TEST(EditorLayout, CentredWhenNarrowerElseFromTheLeft) {
  struct Case {
    const char* name;
    std::vector<PageSize> sizes;
    double zoom;
    int columns;
    int clientWidth;
    int xStart;
  } cases[] = {
      // (612 + 200) × 2 × 0.1333 − 200 × 0.1333 = 189.87 pixels of thumbnails
      {"thumbnails in a wide pane", letters(4), 0.1, 2, 250, 30},
      {"thumbnails in a narrow pane", letters(4), 0.1, 2, 150, 0},
      {"one column at 20%", letters(2), 0.2, 1, 400, 118},
      {"one column wider than the view", letters(2), 0.2, 1, 100, 0},
      {"one wide page among narrow ones", {{612, 792}, {2000, 792}}, 1.0, 1, 800, 0},
  };
  // Worked: the wide pane centres 189.87 pixels in 250, and (250 − 189.87) / 2 ≈ 30. At 20% one
  // page is 612 × 0.2667 ≈ 163.2 pixels, so (400 − 163.2) / 2 ≈ 118. A 2000-point page at 100% is
  // about 2667 pixels, wider than 800, so the widest page rather than the first sets the start to
  // 0.
  for (const Case& c : cases) {
    PageLayout layout;
    layout.setPages(c.sizes, c.zoom, c.columns, 96, 96);
    EXPECT_EQ(layout.xStart(c.clientWidth), c.xStart) << c.name;
  }
}

TEST(EditorLayout, PlacesPagesInRowsWithTheirBitmapSizes) {
  PageLayout layout;
  layout.setPages(letters(5), 0.1, 2, 96, 96);
  // Five pages in two columns need three rows, the last holding one page.
  ASSERT_EQ(layout.rowCount(), 3);
  // The client area fields are used as width, height, then horizontal and vertical scroll offset,
  // as the scrolled case at the end shows.
  const ClientArea area{250, 1000, 0, 0};
  const std::vector<PagePlace> pages = layout.visiblePages(area);
  ASSERT_EQ(pages.size(), 5u);
  struct Expect {
    int left, top;
  } expected[] = {{30, 0}, {138, 0}, {30, 132}, {138, 132}, {30, 265}};
  // The column step is (612 + 200) × 0.1333 ≈ 108.3, so the second column starts at 30 + 108 =
  // 138. The row step is (792 + 200) × 0.1333 ≈ 132.3, so rows start at 0, 132 and 264.5, which
  // rounds to 265.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].index, static_cast<int>(i));
    EXPECT_EQ(pages[i].left, expected[i].left) << "page " << i;
    EXPECT_EQ(pages[i].top, expected[i].top) << "page " << i;
    EXPECT_EQ(pages[i].width, 83);  // round(612 × 0.1333) + 1
    // 792 × 0.1333 ≈ 105.6 rounds to 106, plus one as for the width.
    EXPECT_EQ(pages[i].height, 107);
  }
  // Scrolled: the origin moves every page.
  const PagePlace scrolled = layout.place(2, ClientArea{250, 1000, 5, 100});
  // Page 2 sits at (30, 132) unscrolled; scroll offsets 5 and 100 give 30 − 5 = 25 and 132 − 100 =
  // 32.
  EXPECT_EQ(scrolled.left, 25);
  EXPECT_EQ(scrolled.top, 32);
}

TEST(EditorLayout, VisitsOnlyTheRowsInSight) {
  PageLayout layout;
  layout.setPages(letters(1000), 0.1, 2, 96, 96);
  // The origin is the top of row 250 in pixels, about 250 × 132.3 ≈ 33067, so only rows near it
  // should be visited.
  const int origin = static_cast<int>(std::lround(layout.rowTopPixels(250)));
  const std::vector<PagePlace> pages = layout.visiblePages(ClientArea{250, 300, 0, origin});
  std::vector<int> indices;
  for (const PagePlace& p : pages) indices.push_back(p.index);
  // Rows 250, 251 and 252 (132.3 pixels each) meet a 300-pixel client.
  EXPECT_EQ(indices, (std::vector<int>{500, 501, 502, 503, 504, 505}));
  // Past the end and above the start nothing is visited.
  EXPECT_TRUE(layout.visiblePages(ClientArea{250, 300, 0, 1000000}).empty());
  // A zero-height client meets no row. The offset 1000000 above lies beyond the last row, which
  // ends near 500 × 132.3 ≈ 66133 pixels.
  EXPECT_TRUE(layout.visiblePages(ClientArea{250, 0, 0, 0}).empty());
}

TEST(EditorLayout, HitTestsClickBandAndDrop) {
  PageLayout layout;
  layout.setPages(letters(4), 0.1, 2, 96, 96);
  const ClientArea area{250, 400, 0, 0};
  // Page 0 spans x 30..113, y 0..107; page 1 x 138..221.
  EXPECT_EQ(layout.hitPage(area, 50, 50), 0);
  // Page 3 is in row 1 (y 132..239) and the second column (x 138..221), so (150, 150) hits it.
  EXPECT_EQ(layout.hitPage(area, 150, 150), 3);
  EXPECT_EQ(layout.hitPage(area, 30, 50), -1) << "the edge is not strictly inside";
  EXPECT_EQ(layout.hitPage(area, 120, 50), -1) << "in the gap";
  // A band from (100, 100) to (140, 140) overlaps both columns, since page 0 ends at x 113 and
  // page 1 starts at 138. It also overlaps both rows, since row 0 ends at y 107 and row 1 starts
  // at 132, so it touches all four pages.
  EXPECT_EQ(layout.pagesInBand(area, 100, 100, 140, 140), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(layout.pagesInBand(area, 140, 10, 100, 20), (std::vector<int>{0, 1})) << "corners in any order";
  // x 115..135 lies wholly in the gap between the columns.
  EXPECT_TRUE(layout.pagesInBand(area, 115, 10, 135, 20).empty());

  // centreX is the page's left plus half its width: 30 + 83 / 2 gives 71 and 138 + 41 gives 179.
  // The cases show that the reported page is the one after which the drop lands, so the left half
  // of a page reports the page before it, across rows too. The first page reports itself, and the
  // caller compares x with centreX to choose between the start and after it.
  struct Case {
    const char* name;
    int x, y;
    int page, centreX;
  } drops[] = {
      {"left of the first page's centre", 40, 53, 0, 71},
      {"right of the first page's centre", 100, 53, 0, 71},
      {"left half of the second page: the first", 150, 53, 0, 71},
      {"right half of the second page", 200, 53, 1, 179},
      {"left half of the third page: the second", 40, 180, 1, 179},
  };
  for (const Case& c : drops) {
    const DropTarget target = layout.dropTarget(area, c.x, c.y);
    ASSERT_TRUE(target.found) << c.name;
    EXPECT_EQ(target.page, c.page) << c.name;
    EXPECT_EQ(target.centreX, c.centreX) << c.name;
  }
  // With no pages set there is nothing to drop onto, so found is false.
  PageLayout empty;
  EXPECT_FALSE(empty.dropTarget(area, 10, 10).found);
}

// ---- selection and the move question ----------------------------------------

TEST(EditorSelection, ClickRules) {
  // A page of −1 stands for a click beside the pages.
  struct Case {
    const char* name;
    std::vector<int> before;
    int page;
    ClickModifier modifier;
    std::vector<int> after;
  } cases[] = {
      {"plain click selects only the page", {1, 3}, 2, ClickModifier::None, {2}},
      {"click beside the pages clears", {1, 3}, -1, ClickModifier::None, {}},
      {"shift selects from the lowest", {1, 4}, 3, ClickModifier::Shift, {1, 2, 3, 4}},
      {"shift above the lowest", {3}, 0, ClickModifier::Shift, {0, 1, 2, 3}},
      {"shift with nothing selected is a plain click", {}, 2, ClickModifier::Shift, {2}},
      {"control adds", {1}, 3, ClickModifier::Control, {1, 3}},
      {"control on a selected page keeps it", {1, 3}, 3, ClickModifier::Control, {1, 3}},
      {"control beside the pages clears", {1, 3}, -1, ClickModifier::Control, {}},
  };
  // Shift fills from the lowest selected page to the clicked one, and pages selected beyond it (4
  // in the first Shift case) stay. Control adds a page but never deselects one. A click beside the
  // pages clears the selection whatever the modifier.
  for (const Case& c : cases) {
    Selection s = selectionOf(6, c.before);
    applyClick(s, c.page, c.modifier);
    EXPECT_EQ(selectedPages(s), c.after) << c.name;
  }
}

TEST(EditorSelection, MoveQuestionAndItsText) {
  // LANGUAGE chooses the language of the question's text; the English strings below depend on it.
  ScopedEnv english("LANGUAGE", "en");
  // target is the page dropTarget reports, and dropX against centreX decides between the start and
  // after the first page. A moveTarget of −1 means the start of the document; any other value is
  // the index after which the pages go. Page numbers in the text count from 1.
  struct Case {
    const char* name;
    int pageCount;
    std::vector<int> selected;
    int target, dropX, centreX;
    bool ask;
    int moveTarget;
    const char* text;
  } cases[] = {
      {"onto the first page's left half", 6, {0, 2}, 0, 40, 71, true, -1,
       "Do you wish to move pages [1, 3] to the start of the document?"},
      {"onto the first page's right half", 6, {2, 4}, 0, 100, 71, true, 0,
       "Do you wish to move pages [3, 5] to after page 1?"},
      {"after page 5", 6, {0, 2}, 4, 0, 0, true, 4, "Do you wish to move pages [1, 3] to after page 5?"},
      {"single page onto its own right half", 6, {3}, 3, 200, 179, false, -1, ""},
      {"single page onto the left half of the next", 6, {3}, 2, 200, 179, false, -1, ""},
      {"first page to the start", 6, {0}, 0, 10, 71, false, -1, ""},
      {"first page after the first", 6, {0}, 0, 100, 71, false, -1, ""},
      {"single page two places on", 6, {0}, 1, 200, 179, true, 1, "Do you wish to move pages [1] to after page 2?"},
      {"a one-page document never asks", 1, {0}, 0, 10, 71, false, -1, ""},
      {"nothing selected", 6, {}, 2, 10, 71, false, -1, ""},
  };
  // No question is asked where the move would leave the order as it is: a page after itself, a
  // page after the one already before it, or the first page to the start. None is asked for a
  // one-page document or an empty selection either.
  for (const Case& c : cases) {
    const MoveQuestion q = moveQuestion(selectionOf(c.pageCount, c.selected), c.target, c.dropX, c.centreX, c.pageCount);
    EXPECT_EQ(q.ask, c.ask) << c.name;
    if (!c.ask) continue;
    EXPECT_EQ(q.target, c.moveTarget) << c.name;
    EXPECT_EQ(q.text, c.text) << c.name;
  }
}

TEST(EditorSelection, QuestionInGerman) {
  // With LANGUAGE set to de the same function returns the German sentence. Indices 1 and 2 show as
  // pages 2 and 3, and target 3 shows as page 4.
  ScopedEnv german("LANGUAGE", "de");
  const MoveQuestion q = moveQuestion(selectionOf(4, {1, 2}), 3, 10, 0, 4);
  EXPECT_EQ(q.text, "Möchten Sie die Seiten [2, 3] hinter Seite 4 verschieben?");
}

TEST(EditorSelection, KeyboardMoveTargets) {
  // target follows moveQuestion's convention, with −1 for the start and −2 for no possible move.
  // after is the selection at the pages' new places.
  struct Case {
    const char* name;
    std::vector<int> selected;
    int delta;
    int target;  // -2: cannot move
    std::vector<int> after;
  } cases[] = {
      {"up from the middle", {3}, -1, 1, {2}},
      {"up to the start", {1}, -1, -1, {0}},
      {"up at the start", {0, 2}, -1, -2, {}},
      {"a block up", {3, 4}, -1, 1, {2, 3}},
      {"scattered pages gather above the lowest", {2, 4}, -1, 0, {1, 2}},
      {"down", {2}, 1, 3, {3}},
      {"down at the end", {5}, 1, -2, {}},
      {"a block down", {3, 4}, 1, 5, {4, 5}},
      {"nothing selected", {}, 1, -2, {}},
  };
  // Worked: {2, 4} moved up gathers both pages after index 0, so they land at 1 and 2. {3, 4}
  // moved down goes after index 5 and ends at 4 and 5. A selection touching the start cannot move
  // up, and one touching the end cannot move down.
  for (const Case& c : cases) {
    const Selection s = selectionOf(6, c.selected);
    const int target = keyboardMoveTarget(s, c.delta);
    EXPECT_EQ(target, c.target) << c.name;
    // The selection after a move is only checked where a move is possible, a target of −1 or more.
    if (target >= -1) { EXPECT_EQ(selectedPages(selectionAfterMove(s, target)), c.after) << c.name; }
  }
}

// ---- the commands against the engine ---------------------------------------

// The pages of a file as "title N", read back by poppler.
std::vector<std::string> pageLabels(const std::string& path) {
  // pdftotext separates pages with form feeds, which the loop below splits on; -layout keeps each
  // page's lines in their order.
  std::string text;
  // This one-entry list matches no expected label list, so a failed pdftotext fails the
  // comparison.
  if (vellora::testing::runProgram({"pdftotext", "-layout", path, "-"}, &text) != 0) return {"pdftotext failed"};
  std::vector<std::string> labels;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\f', start);
    if (end == std::string::npos) end = text.size();
    const std::string page = text.substr(start, end - start);
    std::string number, title;
    // Each fixture page carries "Page N" with its title as the first word of the next line. Pages
    // without "Page " add no label, which also skips the empty text after the last form feed.
    const std::size_t at = page.find("Page ");
    if (at != std::string::npos) {
      // Skips the five characters of "Page " to reach the digits.
      std::size_t i = at + 5;
      while (i < page.size() && isdigit(static_cast<unsigned char>(page[i]))) number += page[i++];
      const std::size_t lineEnd = page.find('\n', i);
      // The title starts on the line after the number, past its leading spaces. With no next line,
      // t is the page's end and the title is empty.
      std::size_t t = lineEnd == std::string::npos ? page.size() : lineEnd + 1;
      while (t < page.size() && page[t] == ' ') ++t;
      const std::size_t titleEnd = page.find_first_of(" \n", t);
      title = page.substr(t, titleEnd == std::string::npos ? std::string::npos : titleEnd - t);
      labels.push_back(title + " " + number);
    }
    // Moves past the form feed. When no form feed was left, end is the text's size and the loop
    // stops.
    start = end + 1;
  }
  return labels;
}

// Each test gets a fresh folder holding a four-page "Main" file, shown and loaded into the engine,
// and a two-page "Other" file to insert.
class EditorSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(writeDoc("main.pdf", 4, "Main"));
    ASSERT_TRUE(writeDoc("other.pdf", 2, "Other"));
    state.navPath = root.file("main.pdf");
    state.registry = nullptr;
    // Loading fills the engine image that image() and labels() read.
    ASSERT_TRUE(state.document.load(state.navPath));
  }
  bool writeDoc(const std::string& name, int pages, const std::string& title) {
    vellora::testing::FixtureOptions options;
    options.pages = pages;
    options.title = title;
    options.textLines = 2;
    return vellora::testing::writeProductPdf(root.file(name), options);
  }
  // Copies the engine's current bytes so later edits cannot change them; undo and redo are checked
  // against these byte for byte.
  std::string image() const { return std::string(state.document.image(), static_cast<std::size_t>(state.document.imageLength())); }
  // Writes the shown image to a file so pdftotext can read back the page order.
  std::vector<std::string> labels() {
    const std::string path = root.file("shown.pdf");
    EXPECT_TRUE(state.document.writeImage(path));
    return pageLabels(path);
  }

  TempRoot root;
  ScopedEnv english{"LANGUAGE", "en"};
  // Message boxes go to the scripted boxes, so tests read boxes.shown() and nothing waits for a
  // person. presenter is declared after boxes, so it is destroyed before them.
  platform::ScriptedMessageBoxes boxes;
  platform::ScopedMessageBoxPresenter presenter{&boxes};
  viewer::ViewerState state;
};

using Labels = std::vector<std::string>;

TEST_F(EditorSessionTest, InsertAfterTheLowestSelectedPageOrAppend) {
  EditSession session(state);
  // Pages 2 and 5 selected (of a six-page document): after page 2.
  ASSERT_EQ(session.appendPages(root.file("other.pdf")), EditResult::Changed);
  EXPECT_EQ(labels(), (Labels{"Main 1", "Main 2", "Main 3", "Main 4", "Other 1", "Other 2"}));
  ASSERT_EQ(session.insertPages(root.file("other.pdf"), selectionOf(6, {1, 4})), EditResult::Changed);
  // Only the lowest selected page (index 1) counts, so the copy goes after "Main 2" and not after
  // index 4.
  EXPECT_EQ(labels(), (Labels{"Main 1", "Main 2", "Other 1", "Other 2", "Main 3", "Main 4", "Other 1", "Other 2"}));
  // Nothing selected: Append.
  ASSERT_EQ(session.insertPages(root.file("other.pdf"), selectionOf(8, {})), EditResult::Changed);
  // Eight pages plus Other's two.
  EXPECT_EQ(state.document.pageCount(), 10);
  EXPECT_EQ(labels().back(), "Other 2");
  EXPECT_TRUE(state.modified);
  // Successful edits show no message.
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(EditorSessionTest, DeleteKeepsTheOthersInOrder) {
  EditSession session(state);
  ASSERT_EQ(session.deletePages(selectionOf(4, {0, 2})), EditResult::Changed);
  EXPECT_EQ(labels(), (Labels{"Main 2", "Main 4"}));
}

TEST_F(EditorSessionTest, DeleteWithNothingSelectedStillCountsAsAChange) {
  EditSession session(state);
  const std::string before = image();
  // An empty selection deletes nothing, yet it still counts as a change: the bytes stay equal, the
  // modified flag is set and an undo step is recorded.
  ASSERT_EQ(session.deletePages(selectionOf(4, {})), EditResult::Changed);
  EXPECT_TRUE(state.modified);
  EXPECT_EQ(image(), before);
  EXPECT_TRUE(session.canUndo());
  EXPECT_EQ(session.undo(), EditResult::Changed);
  // Undoing back to the file's own state clears the modified flag.
  EXPECT_FALSE(state.modified);
}

TEST_F(EditorSessionTest, DeletingEveryPageIsRefusedWithAMessage) {
  EditSession session(state);
  const std::string before = image();
  // Deleting all four pages is refused before any change: one message, the same bytes and no undo
  // step.
  EXPECT_EQ(session.deletePages(selectionOf(4, {0, 1, 2, 3})), EditResult::Refused);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, viewer::viewerString(viewer::kStrCannotDeleteAll));
  EXPECT_EQ(image(), before);
  EXPECT_FALSE(state.modified);
  EXPECT_FALSE(session.canUndo());
}

TEST_F(EditorSessionTest, AFileTheEngineRefusesShowsTheOpenErrorAndChangesNothing) {
  // A minimal PDF with one empty object, which the engine refuses to open.
  ASSERT_TRUE(vellora::testing::writeFile(root.file("foreign.pdf"), "%PDF-1.4\n1 0 obj << >> endobj\n%%EOF\n"));
  EditSession session(state);
  const std::string before = image();
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {{"foreign file", root.file("foreign.pdf")}, {"missing file", root.file("missing.pdf")}};
  // Each case calls three commands, and each shows the open error once, so two cases give six
  // boxes. The shown path staying main.pdf means a failed open does not switch files.
  for (const Case& c : cases) {
    EXPECT_EQ(session.appendPages(c.path), EditResult::OpenFailed) << c.name;
    EXPECT_EQ(session.insertPages(c.path, selectionOf(4, {1})), EditResult::OpenFailed) << c.name;
    EXPECT_FALSE(session.open(c.path)) << c.name;
    EXPECT_EQ(image(), before) << c.name;
    EXPECT_EQ(state.navPath, root.file("main.pdf")) << c.name;
  }
  ASSERT_EQ(boxes.shown().size(), 6u);
  for (const auto& box : boxes.shown()) {
    EXPECT_EQ(box.text, viewer::viewerString(viewer::kStrFileOpenFailed));
    EXPECT_EQ(box.caption, viewer::viewerString(viewer::kStrFileOpenError));
  }
  EXPECT_FALSE(state.modified);
}

TEST_F(EditorSessionTest, UndoAndRedoRestoreTheExactBytes) {
  EditSession session(state);
  // images[i] holds the bytes after step i, and images[0] holds the loaded file.
  std::vector<std::string> images{image()};
  ASSERT_EQ(session.movePages(selectionOf(4, {0}), 2), EditResult::Changed);  // in place in /Kids
  images.push_back(image());
  ASSERT_EQ(session.appendPages(root.file("other.pdf")), EditResult::Changed);  // a rebuilt file
  images.push_back(image());
  // Moving index 0 after index 2 put Main 1 behind Main 3, giving Main 2, Main 3, Main 1, Main 4,
  // Other 1, Other 2. Deleting indices 1 and 4 leaves Main 2, Main 1, Main 4, Other 2, the state
  // the final check reads back.
  ASSERT_EQ(session.deletePages(selectionOf(6, {1, 4})), EditResult::Changed);
  images.push_back(image());
  Selection moved;
  // Moving index 3 up by one puts Other 2 before Main 4 and reports its new place in moved.
  ASSERT_EQ(session.moveByOne(selectionOf(4, {3}), -1, &moved), EditResult::Changed);
  images.push_back(image());
  EXPECT_EQ(selectedPages(moved), (std::vector<int>{2}));
  // Each step must change the bytes, otherwise an undo could match without restoring anything.
  for (std::size_t i = 1; i < images.size(); ++i) EXPECT_NE(images[i], images[i - 1]) << "step " << i;

  // Runs i from the second-to-last state down to 0, undoing one step each time.
  for (std::size_t i = images.size() - 1; i-- > 0;) {
    ASSERT_EQ(session.undo(), EditResult::Changed);
    EXPECT_EQ(image(), images[i]) << "undo to state " << i;
  }
  EXPECT_FALSE(session.canUndo());
  EXPECT_EQ(session.undo(), EditResult::Unchanged);
  EXPECT_FALSE(state.modified) << "back at the file's own state";
  for (std::size_t i = 1; i < images.size(); ++i) {
    ASSERT_EQ(session.redo(), EditResult::Changed);
    EXPECT_EQ(image(), images[i]) << "redo to state " << i;
  }
  EXPECT_EQ(session.redo(), EditResult::Unchanged);

  // A new change after an undo drops what could be redone.
  ASSERT_EQ(session.undo(), EditResult::Changed);
  // After one undo the state is images[3], and a new delete from there must drop the redo entry.
  ASSERT_EQ(session.deletePages(selectionOf(4, {0})), EditResult::Changed);
  EXPECT_FALSE(session.canRedo());
  // And the document still reads: the renderer sees the undone pages.
  ASSERT_EQ(session.undo(), EditResult::Changed);
  EXPECT_EQ(image(), images[3]);
  EXPECT_EQ(labels(), (Labels{"Main 2", "Main 1", "Main 4", "Other 2"}));
}

TEST_F(EditorSessionTest, SaveWritesTheShownFileAndTheSaveAsCopy) {
  EditSession session(state);
  state.savedAsPath = root.file("copy.pdf");
  // Deletes index 3, leaving Main 1 to Main 3.
  ASSERT_EQ(session.deletePages(selectionOf(4, {3})), EditResult::Changed);
  ASSERT_TRUE(session.save());
  EXPECT_FALSE(state.modified);
  // A save asks the viewer to reload the file it shows.
  EXPECT_TRUE(state.reloadViewer);
  EXPECT_EQ(vellora::testing::readFile(state.navPath), image());
  EXPECT_EQ(vellora::testing::readFile(state.savedAsPath), image());
  EXPECT_EQ(vellora::testing::runProgram({"qpdf", "--check", state.savedAsPath}), 0);
  EXPECT_EQ(pageLabels(state.savedAsPath), (Labels{"Main 1", "Main 2", "Main 3"}));
  // Undo leaves the saved state, redo comes back to it.
  ASSERT_EQ(session.undo(), EditResult::Changed);
  // The saved state is now the unmodified one: undo leaves it and sets the flag, and redo returns
  // to it and clears the flag.
  EXPECT_TRUE(state.modified);
  ASSERT_EQ(session.redo(), EditResult::Changed);
  EXPECT_FALSE(state.modified);
}

TEST_F(EditorSessionTest, OpeningAnotherFileStartsAFreshHistory) {
  EditSession session(state);
  ASSERT_EQ(session.deletePages(selectionOf(4, {0})), EditResult::Changed);
  // Opening another file replaces the document and drops the history, so nothing can be undone and
  // the flag is clear.
  ASSERT_TRUE(session.open(root.file("other.pdf")));
  EXPECT_EQ(state.navPath, root.file("other.pdf"));
  EXPECT_FALSE(session.canUndo());
  EXPECT_FALSE(state.modified);
  EXPECT_EQ(labels(), (Labels{"Other 1", "Other 2"}));
}

TEST_F(EditorSessionTest, HistoryStaysWithinItsBudget) {
  // The budget is a multiple of one image's size, three and a half images here.
  const std::size_t size = static_cast<std::size_t>(state.document.imageLength());
  // Room for about three images.
  EditSession session(state, size * 3 + size / 2);
  // Each of the ten moves of index 0 after index 3 changes the order, so each pushes an entry that
  // the budget must evict.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(session.movePages(selectionOf(4, {0}), 3), EditResult::Changed);
  EXPECT_LE(session.historyBytes(), size * 3 + size / 2);
  EXPECT_GE(session.historySize(), 2u);
  int undone = 0;
  while (session.undo() == EditResult::Changed) ++undone;
  // Undo succeeds one time fewer than there are entries, so the entries include the current image.
  EXPECT_EQ(undone, static_cast<int>(session.historySize()) - 1);
  EXPECT_TRUE(state.modified) << "the file's own state was dropped, so this is not it";
}

}  // namespace
