// velloptions: shows the options sheet for a printer and port, as
// `vellview -config -printer="NAME" -port="NAME"` will once the viewer
// exists, and ends when the sheet closes (0 for OK, 1 for Cancel).
//
//   velloptions [-config] [-printer="NAME"] [-port="NAME"] [--screenshot DIR]
//
// --screenshot DIR saves each page as DIR/options-<page>.png (every tab is
// visited, as a person would, so each page also stores itself) and ends.
#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTabBar>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstring>
#include <string>

#include "options/options_sheet.h"
#include "security/security_settings.h"

namespace {

// -name="value", -name=value or --name value.
bool option(int argc, char** argv, int& i, const char* name, std::string& out) {
  std::string arg = argv[i];
  std::string dashed = std::string("-") + name + "=";
  if (arg.rfind(dashed, 0) == 0 || arg.rfind("-" + dashed, 0) == 0) {
    out = arg.substr(arg.find('=') + 1);
    if (out.size() >= 2 && out.front() == '"' && out.back() == '"') out = out.substr(1, out.size() - 2);
    return true;
  }
  if ((arg == std::string("-") + name || arg == std::string("--") + name) && i + 1 < argc) {
    out = argv[++i];
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTranslator translator;
  if (translator.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&translator);

  vellora::options::OptionsTarget target;
  std::string shots;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-config") == 0) continue;
    if (option(argc, argv, i, "printer", target.printerName) ||
        option(argc, argv, i, "port", target.portName) || option(argc, argv, i, "screenshot", shots))
      continue;
    std::fprintf(stderr,
                 "usage: velloptions [-config] [-printer=\"NAME\"] [-port=\"NAME\"] [--screenshot DIR]\n");
    return 2;
  }

  vellora::SecuritySettings security;
  vellora::options::OptionsSheet sheet(target, security);
  if (!shots.empty()) {
    static const char* const kNames[] = {"general", "nextaction", "security", "watermark", "stationery"};
    QDir().mkpath(QString::fromStdString(shots));
    QTimer::singleShot(300, &sheet, [&] {
      for (int i = 0; i < vellora::options::OptionsSheet::kPageCount; ++i) {
        sheet.selectPage(i);
        QApplication::processEvents();
        sheet.grab().save(QString::fromStdString(shots) + QStringLiteral("/options-") +
                          QLatin1String(kNames[i]) + QStringLiteral(".png"));
      }
      sheet.reject();
    });
  }
  return sheet.exec() == QDialog::Accepted ? 0 : 1;
}
