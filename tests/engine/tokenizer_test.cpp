// The tokenizer and the object reader's keyword operations on loose bytes.
#include <gtest/gtest.h>

#include <string>

#include "engine/log_error.h"
#include "engine/object_reader_handler.h"
#include "engine/tokenizer.h"

namespace vellora {
namespace {

// Tokenizes `text` to the end (or the first failure) with an ObjectReaderHandler.
struct Tokenized {
  // Owns the bytes the cursor points into. It is set in the initializer list, before the
  // constructor body takes its c_str, and it lives as long as the context does.
  std::string source;
  ObjectReaderHandler handler;
  ParseContext context;
  // Set by each nextToken call. The loop ends at the first false, whether that comes from the end
  // of input or from an error.
  bool lastResult = true;
  int tokens = 0;

  // The cursor spans all of source from offset 0, and every token goes to handler, which leaves
  // the finished objects on context.stack.
  explicit Tokenized(std::string text) : source(std::move(text)) {
    context.cursor = PdfCursor{source.c_str(), 0, static_cast<int32_t>(source.size())};
    context.handler = &handler;
    while ((lastResult = nextToken(context))) ++tokens;
  }
  PdfObject* top() { return context.stack.top(); }
};

// Each case tokenizes one text and checks the last object left: its kind, integer value, real flag
// and source span. Worked rows: "3.99" keeps integerValue 3 with the real flag set,
// "99999999999999" saturates at 2147483647, "/A/B" leaves "/B" on top, "true" is a Bool of 1, and
// ".5" alone is an Operator while "-.5" is a Number.
TEST(Tokenizer, ScalarTokens) {
  struct Case {
    const char* text;
    ObjectKind kind;
    int32_t integer;
    bool real;
    const char* span;
  } cases[] = {
      {"-7", ObjectKind::Number, -7, false, "-7"},
      {"3.99 ", ObjectKind::Number, 3, true, "3.99"},
      {"12.75", ObjectKind::Number, 12, true, "12.75"},
      {"-.5", ObjectKind::Number, 0, true, "-.5"},
      {"+", ObjectKind::Number, 0, false, "+"},
      {"99999999999999 ", ObjectKind::Number, 2147483647, false, "99999999999999"},
      {"/Name ", ObjectKind::Name, 0, false, "/Name"},
      {"/A/B", ObjectKind::Name, 0, false, "/B"},
      {"(a\\)b) ", ObjectKind::String, 0, false, "(a\\)b)"},
      {"<48656C6C6F>", ObjectKind::String, 0, false, "<48656C6C6F>"},
      {"<> ", ObjectKind::String, 0, false, "<>"},
      {"null ", ObjectKind::Null, 0, false, "null"},
      {"true ", ObjectKind::Bool, 1, false, "true"},
      {".5 ", ObjectKind::Operator, 0, false, ".5"},
      {"obj ", ObjectKind::Operator, 0, false, "obj"},
      {"% comment\n  42 ", ObjectKind::Number, 42, false, "42"},
  };
  for (const Case& c : cases) {
    Tokenized t(c.text);
    ASSERT_NE(t.top(), nullptr) << c.text;
    EXPECT_EQ(t.top()->kind, c.kind) << c.text;
    EXPECT_EQ(t.top()->integerValue, c.integer) << c.text;
    EXPECT_EQ(t.top()->isReal != 0, c.real) << c.text;
    // textView is the span of source bytes the token took, so trailing spaces and a leading
    // comment fall outside it.
    EXPECT_EQ(t.top()->textView(), c.span) << c.text;
  }
}

// The six objects are read back in source order, fromBottom(0) being the first. In the second
// literal a backslash before n or a backslash is replaced by the escaped character, but before t
// or digits it is only dropped, giving "t101". Hex and empty strings both yield "".
TEST(Tokenizer, RealValuesAndLiteralText) {
  Tokenized t("3.99 -.5 (a\\)b) (x\\ny\\\\z\\t\\101) <48656C6C6F> ()");
  ASSERT_EQ(t.context.stack.size(), 6u);
  EXPECT_DOUBLE_EQ(t.context.stack.fromBottom(0)->realValue(), 3.99);
  EXPECT_DOUBLE_EQ(t.context.stack.fromBottom(1)->realValue(), -0.5);
  EXPECT_EQ(literalStringText(*t.context.stack.fromBottom(2)), "a)b");
  EXPECT_EQ(literalStringText(*t.context.stack.fromBottom(3)), "x\ny\\zt101");
  EXPECT_EQ(literalStringText(*t.context.stack.fromBottom(4)), "");
  EXPECT_EQ(literalStringText(*t.context.stack.fromBottom(5)), "");
}

// Each malformed input must stop the loop and leave exactly one message. The Length rows show that
// 99 (past the data), 2 (short of endstream) and no Length at all all fail the same way.
TEST(Tokenizer, FailuresStopTheLoopWithTheirMessage) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"1.2.3", "Error: invalid number - too many decimal points\n"},
      {"(never closed", "Error: unexpected end of input\n"},
      {"1 2 ]", "Error: Invalid array. Could not find start.\n"},
      {">>", "Error: Invalid dictionary. Could not find start of it.\n"},
      {"/A >>", "Error: Invalid dictionary2. Could not find start of it.\n"},
      {"12 R",
       "Error: Invalid 'Indirect Object Reference'. Expecting 2 parameters of type [number] and [number].\n"},
      {"1 stream\n", "Error: Invalid 'stream'. Expecting 1 parameter of type [dictionary].\n"},
      {"<< /Length 99 >> stream\nabc\nendstream ",
       "Error: Invalid stream object - invalid or missing 'Length' attribute.\n"},
      {"<< /Length 2 >> stream\nabc\nendstream ",
       "Error: Invalid stream object - invalid or missing 'Length' attribute.\n"},
      {"<< >> stream\nabc\nendstream ",
       "Error: Invalid stream object - invalid or missing 'Length' attribute.\n"},
  };
  for (const Case& c : cases) {
    // Built first, so it is already in place while Tokenized's constructor runs the tokenizer.
    CapturedDiagnostics diagnostics;
    Tokenized t(c.text);
    EXPECT_EQ(diagnostics.text(), c.message) << c.text;
    EXPECT_FALSE(t.lastResult);
  }
}

// Containers keep their elements last-first: values[0] is 3 for [1 2 3], and
// elementInSourceOrder(0) gives back the 1. The array's span stops before its ']', while the
// dictionary's span covers both delimiters. With the repeated key /A, findValue returns the later
// 2, and an absent key gives nullptr.
TEST(Tokenizer, ArraysAndDictionariesAreStoredInReverse) {
  Tokenized t("[1 2 3] << /A 1 /B [4] /A 2 >>");
  ASSERT_EQ(t.context.stack.size(), 2u);
  const PdfObject& array = *t.context.stack.fromBottom(0);
  ASSERT_EQ(array.kind, ObjectKind::Array);
  ASSERT_EQ(array.values.size(), 3u);
  EXPECT_EQ(array.values[0]->integerValue, 3);
  EXPECT_EQ(array.elementInSourceOrder(0)->integerValue, 1);
  EXPECT_EQ(array.textView(), "[1 2 3");  // up to, not including, ']'
  const PdfObject& dictionary = *t.context.stack.fromBottom(1);
  ASSERT_EQ(dictionary.kind, ObjectKind::Dictionary);
  EXPECT_EQ(dictionary.findValue("/A")->integerValue, 2);  // the last duplicate wins
  EXPECT_EQ(dictionary.findValue("/B")->kind, ObjectKind::Array);
  EXPECT_EQ(dictionary.findValue("/C"), nullptr);
  EXPECT_EQ(dictionary.textView(), "<< /A 1 /B [4] /A 2 >>");
}

// '12 0 R' folds into one reference holding 12. 'truefalse', with no space between, still yields
// the booleans 1 and 0. The stream's span is only its five Length bytes, 'Hello', without the
// newline before endstream.
TEST(Tokenizer, ReferencesKeywordsAndStreams) {
  Tokenized t("12 0 R truefalse  f n << /Length 5 >>\nstream\nHello\nendstream\nendobj ");
  ASSERT_EQ(t.context.stack.size(), 7u);
  const PdfObject& reference = *t.context.stack.fromBottom(0);
  EXPECT_EQ(reference.kind, ObjectKind::ObjectRef);
  EXPECT_EQ(reference.integerValue, 12);
  EXPECT_EQ(reference.textView(), "12 0 R");
  EXPECT_EQ(t.context.stack.fromBottom(1)->integerValue, 1);
  EXPECT_EQ(t.context.stack.fromBottom(2)->integerValue, 0);
  EXPECT_TRUE(t.context.stack.fromBottom(3)->isOperator("f"));  // pushed back for the table reader
  EXPECT_TRUE(t.context.stack.fromBottom(4)->isOperator("n"));
  const PdfObject& stream = *t.context.stack.fromBottom(5);
  ASSERT_EQ(stream.kind, ObjectKind::Stream);
  EXPECT_EQ(stream.textView(), "Hello");
  EXPECT_TRUE(t.context.stack.fromBottom(6)->isOperator("endobj"));
}

// Length 4 is counted from after the CR LF that ends the stream keyword, so the two leading spaces
// are data: '  ab' is exactly four bytes.
TEST(Tokenizer, StreamDataMayStartWithWhiteSpace) {
  Tokenized t("<< /Length 4 >>\nstream\r\n  ab\nendstream\n");
  ASSERT_NE(t.top(), nullptr);
  ASSERT_EQ(t.top()->kind, ObjectKind::Stream);
  EXPECT_EQ(t.top()->textView(), "  ab");
}

// The bytes between ID and EI hold ')', '>' and ']', yet they raise no error. The loop runs past
// them to foo, which is left on top as an operator.
TEST(Tokenizer, ContentOperatorsAreDiscardedAndInlineImagesSkipped) {
  Tokenized t("q 1 0 0 1 0 0 cm BT (x) Tj ET BI /W 1 ID \x01)>]\nEI\n Q foo");
  // Operands stay; the operators are dropped; the image bytes are not parsed.
  ASSERT_GE(t.context.stack.size(), 1u);
  EXPECT_TRUE(t.top()->isOperator("foo"));
  EXPECT_FALSE(t.lastResult);
}

TEST(Tokenizer, AlwaysMakesProgress) {
  // Bytes that begin no token become one-byte tokens; nested parentheses
  // leave the rest of the string behind as tokens.
  for (const char* text : {")", ">", "< 41>", "(a(b)c)", ")>)>", "<", "[ ) ]", "<<>>", "/"}) {
    Tokenized t(text);
    // Having no more tokens than bytes means each successful call consumed at least one byte, so
    // no input can keep the loop running forever.
    EXPECT_LE(t.tokens, static_cast<int>(std::string(text).size())) << text;
  }
  // A literal string ends at its first ')'. '(a(b)' is the string, and 'c' and the last ')' each
  // become an operator.
  Tokenized nested("(a(b)c)");
  ASSERT_EQ(nested.context.stack.size(), 3u);
  EXPECT_EQ(nested.context.stack.fromBottom(0)->textView(), "(a(b)");
  EXPECT_TRUE(nested.context.stack.fromBottom(1)->isOperator("c"));
  EXPECT_TRUE(nested.context.stack.fromBottom(2)->isOperator(")"));
}

// 200000 open brackets followed by as many closing ones must end as a single array on the stack.
// Destroying Tokenized then frees the whole nest.
TEST(Tokenizer, DeepNestingIsBuiltAndFreedWithoutRecursion) {
  std::string text(200000, '[');
  text += std::string(200000, ']');
  Tokenized t(text);
  ASSERT_EQ(t.context.stack.size(), 1u);
  EXPECT_EQ(t.top()->kind, ObjectKind::Array);
}

TEST(Tokenizer, CursorHelpers) {
  const std::string text = "abc\r\n1234\n%%EOF \n";
  // Offsets: 'abc' is 0-2, CR 3, LF 4, '1234' 5-8, LF 9. The cursor starts on the final byte and
  // steps back line by line.
  PdfCursor cursor{text.c_str(), static_cast<int32_t>(text.size()) - 1, static_cast<int32_t>(text.size())};
  EXPECT_EQ(stepBackLine(cursor), 9);  // the LF after 1234
  EXPECT_EQ(stepBackLine(cursor), 4);  // the LF of CR LF after abc
  EXPECT_EQ(stepBackLine(cursor), -1);
  PdfCursor search{text.c_str(), 0, static_cast<int32_t>(text.size())};
  EXPECT_TRUE(searchForward(search, "1234"));
  // searchForward leaves the offset just past the match, so the later search for 'abc' starts at 9
  // and fails.
  EXPECT_EQ(search.offset, 9);
  EXPECT_FALSE(searchForward(search, "abc"));
  PdfCursor keyword{text.c_str(), 0, 3};
  EXPECT_FALSE(matchKeyword(keyword, "abc"));  // no byte left after it
}

// popReal takes operands from the top. 2.5 comes off first; the name /X then reads as 0.0, raises
// the flag and is still removed, leaving the stack empty.
TEST(Tokenizer, PopRealRaisesTheErrorFlag) {
  Tokenized t("/X 2.5");
  bool error = false;
  EXPECT_DOUBLE_EQ(popReal(t.context.stack, error), 2.5);
  EXPECT_FALSE(error);
  EXPECT_DOUBLE_EQ(popReal(t.context.stack, error), 0.0);
  EXPECT_TRUE(error);
  EXPECT_TRUE(t.context.stack.empty());
  bool fresh = false;
  popReal(t.context.stack, fresh);  // empty stack: a missing operand
  EXPECT_TRUE(fresh);
}

TEST(Tokenizer, NamesAreTruncatedIntoFixedBuffers) {
  Tokenized t("/" + std::string(150, 'N'));
  char buffer[100];
  // 150 N's into 100 bytes: 99 are copied, the last byte is the terminator, and 99 is returned.
  // With false as the last argument the slash is not copied.
  EXPECT_EQ(copyNameTruncated(*t.top(), buffer, sizeof buffer, false), 99u);
  EXPECT_EQ(std::string(buffer), std::string(99, 'N'));
}

TEST(Tokenizer, KindNames) {
  EXPECT_STREQ(objectKindName(ObjectKind::ObjectRef), "object ref");
  EXPECT_STREQ(objectKindName(static_cast<ObjectKind>(11)), "invalid object id");
}

}  // namespace
}  // namespace vellora
