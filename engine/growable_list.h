// The engine's one growth rule for its long-lived lists (operand stack,
// offset table, page lists): room for 200 entries on the first append, then
// capacity + capacity / 2 whenever the list is full.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vellora {

inline constexpr std::size_t kInitialListCapacity = 200;

template <typename T, typename V>
void appendGrowing(std::vector<T>& list, V&& value) {
  if (list.size() == list.capacity()) {
    const std::size_t capacity = list.capacity();
    list.reserve(capacity == 0 ? kInitialListCapacity : capacity + capacity / 2);
  }
  list.push_back(std::forward<V>(value));
}

}  // namespace vellora
