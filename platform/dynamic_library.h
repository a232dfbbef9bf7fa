// Dynamic libraries loaded by name at run time, as LoadLibrary,
// GetProcAddress and FreeLibrary do.
//
// A Windows library name "name.dll" (any case) is the shared object
// "libname.so" in the same folder; a name without an extension gets the
// same treatment, and a name ending in ".so" (or holding ".so.") is taken
// as it stands. Because Windows names ignore case, "libNAME.so" is tried as
// written and then in lower case.
//
// Where a name without a folder is looked for: the folder of the running
// program (where an installation keeps its libraries), the system directory
// of the machine root, then the dynamic loader's own search. A name with a
// folder is looked for there only.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vellora::platform {

class DynamicLibrary {
 public:
  // Loads a library. Null when none of the candidates loads; `error` then
  // holds the loader's message for the last candidate tried.
  static std::unique_ptr<DynamicLibrary> load(const std::string& name, std::string* error = nullptr);

  // Unloads (FreeLibrary).
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // GetProcAddress: the exported symbol, or null. Borrowed; valid while the
  // library stays loaded.
  void* find(const char* symbol) const;
  template <typename Function>
  Function findFunction(const char* symbol) const {
    return reinterpret_cast<Function>(find(symbol));
  }

  // The file that was loaded.
  const std::string& path() const { return path_; }

 private:
  DynamicLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void* handle_;
  std::string path_;
};

// The file names tried for a library name, in order.
std::vector<std::string> libraryCandidates(const std::string& name);

}  // namespace vellora::platform
