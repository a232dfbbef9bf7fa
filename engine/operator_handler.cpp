/*
 * Maps each content or object keyword to the handler operation that answers it. Several keywords
 * share one operation, as the fill and stroke variants do.
 */
#include "engine/operator_handler.h"

namespace vellora {

namespace {

using H = OperatorHandler;

// Each keyword appears once and names a member of OperatorHandler, so a derived handler changes
// behaviour by overriding that member, not by editing this table.
constexpr KeywordSlot kSlots[] = {
    {"R", &H::onObjectRef},
    {"Tj", &H::onShowText},
    {"'", &H::onShowText},
    {"\"", &H::onShowTextWithSpacing},
    {"TJ", &H::onShowTextArray},
    {"Td", &H::onMoveText},
    {">>", &H::onDictionaryEnd},
    {"]", &H::onArrayEnd},
    {"BT", &H::onBeginText},
    {"ET", &H::onEndText},
    {"stream", &H::onStream},
    {"cm", &H::onConcatMatrix},
    {"Tm", &H::onSetTextMatrix},
    {"TD", &H::onMoveTextSetLeading},
    {"Q", &H::onRestoreState},
    {"q", &H::onSaveState},
    {"Tf", &H::onSetFont},
    {"BI", &H::onBeginInlineImage},
    {"ID", &H::onInlineImageData},
    {"EI", &H::onEndInlineImage},
    {"f", &H::onFill},
    {"F", &H::onFill},
    {"f*", &H::onFill},
    {"s", &H::onStroke},
    {"S", &H::onStroke},
    {"B", &H::onFillAndStroke},
    {"b", &H::onFillAndStroke},
    {"b*", &H::onFillAndStroke},
    {"B*", &H::onFillAndStroke},
    {"W", &H::onClip},
    {"W*", &H::onClip},
    {"l", &H::onLineTo},
    {"m", &H::onMoveTo},
    {"h", &H::onClosePath},
    {"G", &H::onSetStrokeGray},
    {"g", &H::onSetFillGray},
    {"rg", &H::onSetFillRgb},
    {"RG", &H::onSetStrokeRgb},
    {"re", &H::onRectangle},
    {"endobj", &H::onEndObject},
};

}  // namespace

const KeywordSlot* keywordSlots(std::size_t* count) {
  // The count may be null when only the table is wanted; otherwise it receives the entry count,
  // computed from the array size.
  if (count) *count = sizeof kSlots / sizeof kSlots[0];
  return kSlots;
}

}  // namespace vellora
