// vellsettings: writes the installer's port and printer defaults into the
// machine root of VELLORA_ROOT, so a fresh root can take print jobs before
// the installer has run. Configuration entries may be given as NAME=VALUE,
// as in the installer's configuration file. `vellsettings watermark` builds
// and reads back the watermark fragment the printer key stores.
#include <cstdio>
#include <cstring>
#include <string>

#include "options/watermark_command.h"
#include "settings/installer_defaults.h"
#include "settings/registry_layout.h"

using namespace vellora::settings;

namespace {

int usage() {
  std::fputs(
      "usage: vellsettings defaults [--install-dir DIR] [--port NAME] [--printer NAME] [NAME=VALUE]...\n"
      "Writes every port value (from NAME=VALUE or its default) and the printer's driver data\n"
      "into the registry store of $VELLORA_ROOT (else /var/lib/vellora).\n"
      "       vellsettings watermark TEXT [--face NAME] [--size N] [--mode 0|1] [--gray N]\n"
      "       vellsettings watermark --read FRAGMENT\n"
      "Prints the watermark fragment for TEXT, or the mode, grey and text of a stored fragment.\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "watermark") == 0)
    return vellora::options::runWatermarkCommand(argc - 1, argv + 1);
  if (argc < 2 || std::strcmp(argv[1], "defaults") != 0) return usage();
  InstallTarget target;
  target.installDir = "/opt/vellora";
  InstallConfig config;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    auto option = [&](const char* name, std::string& out) {
      if (arg != name || i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (option("--install-dir", target.installDir) || option("--port", target.portName) ||
        option("--printer", target.printerName))
      continue;
    std::string::size_type eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 || eq == std::string::npos || eq == 0) return usage();
    config[arg.substr(0, eq)] = arg.substr(eq + 1);
  }
  std::string error;
  vellora::platform::Registry* registry = vellora::platform::Registry::machine(&error);
  if (!registry) {
    std::fprintf(stderr, "vellsettings: %s\n", error.c_str());
    return 2;
  }
  SettingsKey port = SettingsKey::forPort(target.portName, registry);
  SettingsKey printer = SettingsKey::forPrinter(target.printerName, registry);
  bool ok = port.writeText(port::kInstallDir, target.installDir);
  ok = writeInstallerPortDefaults(port, config, target) && ok;
  ok = writeInstallerPrinterDefaults(printer, config, target) && ok;
  if (!ok) {
    std::fprintf(stderr, "vellsettings: not every value could be written (%s)\n",
                 registry->lastError().c_str());
    return 1;
  }
  std::printf("wrote the defaults of port %s and printer \"%s\" into %s\n", target.portName.c_str(),
              target.printerName.c_str(), registry->root().c_str());
  return 0;
}
