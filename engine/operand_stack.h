// The tokenizer's operand stack. A token belongs to the stack while it lies
// there; whoever pops it owns it.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "engine/growable_list.h"
#include "engine/pdf_object.h"

namespace vellora {

class OperandStack {
 public:
  void push(std::unique_ptr<PdfObject> object) { appendGrowing(items_, std::move(object)); }
  // Null when the stack is empty.
  std::unique_ptr<PdfObject> pop() {
    if (items_.empty()) return nullptr;
    std::unique_ptr<PdfObject> top = std::move(items_.back());
    items_.pop_back();
    return top;
  }
  PdfObject* top() const { return items_.empty() ? nullptr : items_.back().get(); }
  PdfObject* belowTop() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2].get(); }
  // Element i counted from the bottom (0 = the oldest).
  PdfObject* fromBottom(std::size_t i) const { return i < items_.size() ? items_[i].get() : nullptr; }
  void freeTop() {
    if (!items_.empty()) items_.pop_back();
  }
  void clear() { items_.clear(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void swap(OperandStack& other) noexcept { items_.swap(other.items_); }

 private:
  std::vector<std::unique_ptr<PdfObject>> items_;
};

}  // namespace vellora
