/*
 * Turns a library name into a list of candidate shared-object paths and opens the first one that
 * dlopen accepts. libraryCandidates derives file names through fileNames and puts them either in
 * the name's own folder or in the program and system directories, followed by the bare names for
 * the loader's own search. DynamicLibrary::load walks that list in order, and the returned object
 * owns the handle until its destructor closes it.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <algorithm>

#include "platform/machine_root.h"
#include "platform/process.h"

namespace vellora::platform {

namespace {

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool isSharedObjectName(const std::string& file) {
  std::string lower = lowered(file);
  // The ".so" suffix test needs more than three characters, so "x.so" qualifies but ".so" alone
  // does not; a name such as "libz.so.1" qualifies through the ".so." test.
  return (lower.size() > 3 && lower.compare(lower.size() - 3, 3, ".so") == 0) ||
         lower.find(".so.") != std::string::npos;
}

// The file names a library file name stands for.
std::vector<std::string> fileNames(const std::string& file) {
  if (isSharedObjectName(file)) return {file};
  std::string base = file;
  std::string lower = lowered(file);
  if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0)
    base = file.substr(0, file.size() - 4);
  // For example, "Foo.dll" gives "libFoo.so" and then "libfoo.so", while "bar" gives only
  // "libbar.so" because its lower-case form is the same.
  std::vector<std::string> names{"lib" + base + ".so"};
  std::string lowerName = "lib" + lowered(base) + ".so";
  if (lowerName != names[0]) names.push_back(lowerName);
  return names;
}

}  // namespace

std::vector<std::string> libraryCandidates(const std::string& name) {
  std::vector<std::string> candidates;
  if (name.empty()) return candidates;
  std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) {
    std::string folder = name.substr(0, slash + 1);
    // The folder keeps its trailing slash, so "/opt/x/Foo.dll" gives "/opt/x/libFoo.so" and
    // "/opt/x/libfoo.so".
    for (const std::string& file : fileNames(name.substr(slash + 1))) candidates.push_back(folder + file);
    return candidates;
  }
  std::vector<std::string> files = fileNames(name);
  for (const std::string& folder : {programDirectory(), systemDirectory()})
    for (const std::string& file : files) candidates.push_back(folder + "/" + file);
  // Last, the loader's own search (LD_LIBRARY_PATH, the system's folders).
  for (const std::string& file : files) candidates.push_back(file);
  return candidates;
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::load(const std::string& name, std::string* error) {
  // An empty name produces no candidates, so this is the message reported in that case.
  std::string lastError = "no library name";
  for (const std::string& candidate : libraryCandidates(name)) {
    // Clears any earlier error so that the message read after a failed dlopen belongs to this
    // candidate.
    dlerror();
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than
    // at the first call; RTLD_LOCAL keeps the library's symbols from resolving libraries loaded
    // later.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, candidate));
    const char* message = dlerror();
    lastError = message ? message : candidate + ": cannot be loaded";
  }
  if (error) *error = lastError;
  return nullptr;
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_) dlclose(handle_);
}

void* DynamicLibrary::find(const char* symbol) const {
  if (!handle_ || !symbol) return nullptr;
  return dlsym(handle_, symbol);
}

}  // namespace vellora::platform
