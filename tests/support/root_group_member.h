// For as long as it lives, this process's supplementary groups are root's
// group alone, as a root login has them (a test run may inherit others that
// would hide what a plain root host can and cannot reach).
#pragma once

#include <grp.h>
#include <unistd.h>

#include <vector>

namespace vellora::testing {

class RootGroupMember {
 public:
  RootGroupMember() {
    int n = getgroups(0, nullptr);
    saved_.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    if (n > 0) getgroups(n, saved_.data());
    gid_t root = 0;
    setgroups(1, &root);
  }
  ~RootGroupMember() { setgroups(saved_.size(), saved_.data()); }
  RootGroupMember(const RootGroupMember&) = delete;
  RootGroupMember& operator=(const RootGroupMember&) = delete;

 private:
  std::vector<gid_t> saved_;
};

}  // namespace vellora::testing
