/*
 * Writes a parsed object tree back as text by popping pieces off a pending stack. Each container
 * pushes its closing literal, its children and its opening literal in reverse, so they come back
 * out in write order. Scalars go straight to the sink, while literal pieces carry raw bytes such
 * as stream data or a dictionary's source text. The first failed write ends the walk with false.
 */
#include "engine/object_serializer.h"

#include <string_view>
#include <vector>

namespace vellora {

namespace {

// One pending piece of output: an object, or literal bytes.
struct Piece {
  const PdfObject* object = nullptr;
  const char* bytes = nullptr;
  std::size_t length = 0;
};

// Holds only a pointer to the view's bytes; every call passes a string literal, whose storage
// lasts the whole run.
Piece literal(std::string_view text) { return Piece{nullptr, text.data(), text.size()}; }

bool writeScalar(ByteSink& sink, const PdfObject& object) {
  switch (object.kind) {
    case ObjectKind::ObjectRef:
      if (object.integerValue == 0) return sink.writeText("null ");
      return sink.writeFormat("%d 0 R ", object.integerValue);
    case ObjectKind::Bool: return sink.writeText(object.integerValue ? "true " : "false ");
    case ObjectKind::Null: return sink.writeText("null ");
    default:
      // The `endobj` keyword token gets its own line; any other scalar is written from its source
      // text.
      if (object.isOperator("endobj")) return sink.writeText("\nendobj\n");
      return sink.write(object.text, static_cast<std::size_t>(object.textLength)) && sink.writeText(" ");
  }
}

}  // namespace

bool serializeObject(ByteSink& sink, const PdfObject& root) {
  std::vector<Piece> pending;
  pending.push_back(Piece{&root});
  while (!pending.empty()) {
    const Piece piece = pending.back();
    pending.pop_back();
    if (!piece.object) {
      if (!sink.write(piece.bytes, piece.length)) return false;
      continue;
    }
    const PdfObject& object = *piece.object;
    // Pieces go on the stack last-first; stored elements are already in
    // reverse source order, so pushing them from index 0 up yields source order.
    switch (object.kind) {
      case ObjectKind::Stream:
        pending.push_back(literal("endstream\n"));
        // Stream data is written raw, textLength bytes from the source buffer, between the
        // `stream` and `endstream` lines; the dictionary, pushed last, comes out first.
        pending.push_back(Piece{nullptr, object.text, static_cast<std::size_t>(object.textLength)});
        pending.push_back(literal("stream\n"));
        if (object.streamDictionary) pending.push_back(Piece{object.streamDictionary.get()});
        break;
      case ObjectKind::Array:
        pending.push_back(literal("]\n"));
        for (const auto& element : object.values) pending.push_back(Piece{element.get()});
        pending.push_back(literal("["));
        break;
      case ObjectKind::Dictionary:
        // An empty dictionary is written as its own source text when it has any, and otherwise as
        // `<< >> `.
        if (object.values.empty()) {
          if (object.text) {
            pending.push_back(literal(" "));
            pending.push_back(Piece{nullptr, object.text, static_cast<std::size_t>(object.textLength)});
          } else {
            pending.push_back(literal("<< >> "));
          }
          break;
        }
        pending.push_back(literal(">>\n"));
        for (std::size_t i = 0; i < object.values.size() && i < object.keys.size(); ++i) {
          // The value is pushed before its key so the key comes out first; pairing stops at the
          // shorter of the two lists.
          pending.push_back(Piece{object.values[i].get()});
          pending.push_back(Piece{object.keys[i].get()});
        }
        pending.push_back(literal("<<\n"));
        break;
      default:
        if (!writeScalar(sink, object)) return false;
        break;
    }
  }
  return true;
}

}  // namespace vellora
