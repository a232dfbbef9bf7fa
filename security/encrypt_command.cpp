/*
 * Runs the encrypt command: it parses IN, OUT and the option values, checks that IN can be read
 * and that OUT is not a folder, then has encryptFile write into a fresh empty file beside OUT.
 * That file is renamed over OUT only on success. Usage errors return 2 through usageError; every
 * other failure returns 1 through failure with one line on stderr, and once the temporary exists
 * each failure removes it.
 */
#include "security/encrypt_command.h"

#include "security/encrypt_file.h"
#include "security/standard_security.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace vellora {
namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] = "usage: encrypt IN OUT [--user PW] [--owner PW] [--p N] [--bits 40|128]";

struct EncryptArguments {
  std::string input;
  std::string output;
  std::string userPassword;
  std::string ownerPassword;
  std::int32_t permissions = -64;
  int keyLength = kKeyLength40;
};

int usageError(const std::string& message) {
  std::fprintf(stderr, "encrypt: %s (%s)\n", message.c_str(), kUsage);
  return 2;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "encrypt: %s\n", message.c_str());
  return 1;
}

// A permission value: a decimal 32-bit number, negative, or as its unsigned bit pattern.
bool parsePermissions(const std::string& text, std::int32_t& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long number = std::strtoll(text.c_str(), &end, 10);
  // strtoll must consume the whole text and stay within -2^31..2^32-1; masking keeps the low 32
  // bits, so "4294967232" and "-64" give the same value.
  if (errno != 0 || *end != '\0' || number < -2147483648LL || number > 4294967295LL) return false;
  value = std::int32_t(std::uint32_t(static_cast<unsigned long long>(number) & 0xffffffffu));
  return true;
}

// Parses argv into `arguments`; returns 0, or the usage error's exit status.
int parseArguments(int argc, char** argv, EncryptArguments& arguments) {
  int positional = 0;
  for (int k = 1; k < argc; ++k) {
    std::string_view arg = argv[k];
    std::string value;
    std::string_view name = arg;
    bool hasValue = false;
    // Only arguments longer than "--" and starting with it are options, as --name=value or --name
    // value; "--" itself and words such as "-x" are file names.
    if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      std::size_t equals = arg.find('=');
      if (equals != std::string_view::npos) {
        name = arg.substr(0, equals);
        value = std::string(arg.substr(equals + 1));
        hasValue = true;
      }
      // Checked before a value is taken, so an unknown option never consumes the next argument.
      if (name != "--user" && name != "--owner" && name != "--p" && name != "--bits")
        return usageError("unknown option '" + std::string(name) + "'");
      if (!hasValue) {
        if (k + 1 >= argc) return usageError("option '" + std::string(name) + "' needs a value");
        // The next argument is taken whatever it is: "--user --owner" sets the user password to
        // "--owner".
        value = argv[++k];
      }
      if (name == "--user") {
        arguments.userPassword = value;
      } else if (name == "--owner") {
        arguments.ownerPassword = value;
      } else if (name == "--p") {
        if (!parsePermissions(value, arguments.permissions))
          return usageError("'" + value + "' is not a 32-bit permission value");
      } else if (value == "40") {
        arguments.keyLength = kKeyLength40;
      } else if (value == "128") {
        arguments.keyLength = kKeyLength128;
      } else {
        return usageError("--bits must be 40 or 128, not '" + value + "'");
      }
    } else if (positional == 0) {
      arguments.input = std::string(arg);
      ++positional;
    } else if (positional == 1) {
      arguments.output = std::string(arg);
      ++positional;
    } else {
      return usageError("unexpected argument '" + std::string(arg) + "'");
    }
  }
  if (positional < 2 || arguments.input.empty() || arguments.output.empty())
    return usageError("input and output files are required");
  return 0;
}

// Creates a new, empty file beside `output` and returns its name ("" when none could be made).
std::string createTemporaryBeside(const fs::path& output) {
  // A bare OUT has an empty parent_path, and joining it keeps the temporary in the current folder
  // beside OUT, so the final rename stays within one folder.
  fs::path folder = output.parent_path();
  std::string base = "." + output.filename().string() + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    // Each attempt draws a fresh seed and keeps its low 32 bits as eight hex digits, giving names
    // like ".a.pdf.0012abcd.tmp" for OUT "a.pdf".
    std::snprintf(suffix, sizeof suffix, "%08llx.tmp",
                  static_cast<unsigned long long>(makeFileIdSeed() & 0xffffffffu));
    fs::path candidate = folder / (base + suffix);
    // "x": fails when the name exists, so no one else's file is overwritten.
    std::FILE* file = std::fopen(candidate.c_str(), "wbx");
    if (file != nullptr) {
      // The empty file only reserves the name; encryptFile opens it again for writing.
      std::fclose(file);
      return candidate.string();
    }
    // Only a name clash is retried; any other failure gives up at once and leaves errno for the
    // caller's message, and after 100 clashes errno is EEXIST.
    if (errno != EEXIST) return "";
  }
  return "";
}

}  // namespace

int runEncryptCommand(int argc, char** argv) {
  EncryptArguments arguments;
  if (int status = parseArguments(argc, argv, arguments); status != 0) return status;

  std::error_code error;
  const fs::path input(arguments.input);
  const fs::path output(arguments.output);
  if (!fs::exists(input, error)) return failure("cannot read '" + arguments.input + "': no such file");
  if (fs::is_directory(input, error)) return failure("cannot read '" + arguments.input + "': it is a folder");
  if (std::FILE* probe = std::fopen(input.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    return failure("cannot read '" + arguments.input + "': " + std::strerror(errno));
  }
  if (fs::is_directory(output, error))
    return failure("cannot write '" + arguments.output + "': it is a folder");

  // encryptFile refuses an output equivalent to its input, so writing under this new name is what
  // lets IN and OUT be the same file.
  std::string temporary = createTemporaryBeside(output);
  if (temporary.empty())
    return failure("cannot write in the folder of '" + arguments.output + "': " + std::strerror(errno));

  if (!encryptFile(arguments.input, temporary, arguments.userPassword, arguments.ownerPassword,
                   arguments.permissions, arguments.keyLength)) {
    fs::remove(temporary, error);
    return failure("could not encrypt '" + arguments.input +
                   "': not a complete single-revision PDF of the product's form, or the output could "
                   "not be written");
  }
  // rename replaces an existing OUT in one step; the reason is copied before remove reuses error.
  fs::rename(temporary, output, error);
  if (error) {
    std::string reason = error.message();
    fs::remove(temporary, error);
    return failure("cannot replace '" + arguments.output + "': " + reason);
  }
  return 0;
}

}  // namespace vellora
