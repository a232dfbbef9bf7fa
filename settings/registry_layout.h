// Every registry key, value name and default of the system, in one place.
// All keys live under HKEY_LOCAL_MACHINE. The port monitors reach the port
// key through the registry root the spooler hands them, which for the
// installed monitor is kMonitorKeyPath: everyone meets at the same key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/spooler_keys.h"

namespace vellora::settings {

// ---- names of the installed pieces
inline constexpr char kMonitorName[] = "PDF Port Monitor";
inline constexpr char kDefaultPrinterName[] = "Tarnwick Vellora";
inline constexpr char kDefaultPortName[] = "PDFPORT1:";
inline constexpr char kPortNameFormat[] = "PDFPORT%d:";
inline constexpr char kPortDescription[] = "Vellora Port";

// ---- key paths
// The monitor's own key under the spooler's Monitors key.
inline constexpr char kMonitorKeyPath[] =
    "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\PDF Port Monitor";
static_assert(std::string_view(kMonitorKeyPath).starts_with(platform::kMonitorsKeyPath) &&
              std::string_view(kMonitorKeyPath).ends_with(kMonitorName));
inline constexpr char kPortsSubKey[] = "Ports";
using platform::kPrintersKeyPath;
inline constexpr char kArchiveClientKeyPath[] = "SOFTWARE\\Tarnwick Software\\Cor-Vault\\Client";
inline constexpr char kRunKeyPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char kRunValueName[] = "Vellora dispatcher";
inline constexpr char kUninstallKeyPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The system's folders; "Common Programs" is the all-users program menu.
inline constexpr char kShellFoldersKeyPath[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr char kCommonProgramsValue[] = "Common Programs";
// The system's own configuration, written by the administrator only.
inline constexpr char kSystemConfigKeyPath[] = "SOFTWARE\\Tarnwick Software\\Vellora";

// <monitor key>\Ports\<port name>
std::string portKeyPath(const std::string& portName);
// <printers>\<printer name>\PrinterDriverData
std::string printerKeyPath(const std::string& printerName);
// <uninstall>\<printer name>
std::string uninstallKeyPath(const std::string& printerName);

// ---- port key values
namespace port {
inline constexpr char kDescription[] = "Description";
inline constexpr char kInstallDir[] = "installDir";
inline constexpr char kNextAction[] = "NextAction";
inline constexpr char kExecCmdLine[] = "ExecCmdLine";
inline constexpr char kSaveFilenameAction[] = "SaveFilenameAction";
inline constexpr char kDefaultSaveDir[] = "DefaultSaveDir";
inline constexpr char kDefaultSaveFilename[] = "DefaultSaveFilename";
inline constexpr char kDefaultExtension[] = "DefaultExtension";
inline constexpr char kTrimNameChar[] = "TrimNameChar";
inline constexpr char kEmailTo[] = "EmailTo";
inline constexpr char kEmailCC[] = "EmailCC";
inline constexpr char kEmailBCC[] = "EmailBCC";
inline constexpr char kEmailSubject[] = "EmailSubject";
inline constexpr char kEmailBody[] = "EmailBody";
inline constexpr char kLastDir[] = "LastDir";
inline constexpr char kXpos[] = "xpos";
inline constexpr char kYpos[] = "ypos";
inline constexpr char kCx[] = "cx";
inline constexpr char kCy[] = "cy";
inline constexpr char kShowCorvaultButton[] = "showCorvaultButton";
inline constexpr char kSdEnabled[] = "sd_enabled";
inline constexpr char kSdPermissionFlags[] = "sd_permissionFlags";
inline constexpr char kSdKeyLen[] = "sd_keyLen";
inline constexpr char kSdOwnerPassword[] = "sd_op";
inline constexpr char kSdUserPassword[] = "sd_up";

// Defaults where a value is absent. Some readers differ: the options pages
// show 3 for NextAction and SaveFilenameAction, the monitors act on 0.
inline constexpr uint32_t kNextActionPageDefault = 3;
inline constexpr uint32_t kNextActionMonitorDefault = 0;
inline constexpr uint32_t kSaveFilenameActionPageDefault = 3;
inline constexpr uint32_t kSaveFilenameActionMonitorDefault = 0;
inline constexpr char kDefaultExtensionDefault[] = ".pdf";
inline constexpr uint32_t kTrimNameCharDefault = 45;   // '-'
inline constexpr uint32_t kWindowUnset = 0xFFFFFFFFu;  // xpos, ypos, cx, cy: not stored
inline constexpr uint32_t kShowCorvaultButtonDefault = 1;
inline constexpr uint32_t kSdKeyLenDefault = 5;
inline constexpr int32_t kSdPermissionFlagsViewerDefault = -64;
inline constexpr char kLastDirViewerDefault[] = "c:";

// Installer defaults for values its configuration does not give.
inline constexpr uint32_t kNextActionInstallDefault = 3;
inline constexpr uint32_t kSaveFilenameActionInstallDefault = 3;
inline constexpr char kDefaultSaveFilenameInstallDefault[] = "adjf3.pdf";
inline constexpr uint32_t kShowCorvaultButtonInstallDefault = 1;
}  // namespace port

// NextAction values.
enum NextAction : uint32_t {
  kNextActionAsk = 0,
  kNextActionNothing = 1,
  kNextActionOpen = 2,
  kNextActionRunCommand = 3,
  kNextActionMail = 4,
};

// SaveFilenameAction values.
enum SaveFilenameAction : uint32_t {
  kSaveAskUser = 0,
  kSaveDefaultName = 1,
  kSaveTitleName = 2,
  kSaveTitleNameWithWait = 3,
  kSaveRandomName = 4,
};

// ---- printer key values (the printer driver's data)
namespace printer {
inline constexpr char kResIndex[] = "resIndex";
inline constexpr char kImageDPI[] = "imageDPI";
inline constexpr char kJpegImageQuality[] = "jpegImageQuality";
inline constexpr char kLang[] = "LANG";
inline constexpr char kLaunchOptionsCmd[] = "LaunchOptionsCmd";
inline constexpr char kPrinterData4[] = "PrinterData4";
inline constexpr char kPdfTemplate[] = "pdfTemplate";
inline constexpr char kPdfTemplateEnable[] = "pdfTemplateEnable";
inline constexpr char kPdfTemplateOnTop[] = "pdfTemplateOnTop";
inline constexpr char kWatermark[] = "watermark";
inline constexpr char kWatermarkFontName[] = "watermarkFontName";
inline constexpr char kWatermarkFontSize[] = "watermarkFontSize";

inline constexpr uint32_t kResIndexDefault = 3;  // 0 = 96, 1 = 300, 2 = 600, 3 = 1400 DPI
inline constexpr uint32_t kImageDPIDefault = 96;
inline constexpr uint32_t kJpegImageQualityDefault = 75;
inline constexpr uint32_t kPdfTemplateEnableDefault = 0;
inline constexpr uint32_t kPdfTemplateOnTopDefault = 0;
inline constexpr uint32_t kWatermarkFontSizeDefault = 35;
inline constexpr uint32_t kPrinterData4Default = 0;

inline constexpr uint32_t kImageDPIInstallValue = 300;
inline constexpr uint32_t kJpegImageQualityInstallValue = 90;
inline constexpr uint32_t kPrinterData4Windows2000Bit = 0x10;
inline constexpr char kLaunchOptionsFormat[] = "%s -config -printer=\"%s\" -port=\"%s\"";
// The stationery templates' folder in the system directory; pdfTemplate
// holds "pdfWatermark\" and the file name (95/98: the full path).
inline constexpr char kTemplateFolderName[] = "pdfWatermark";
}  // namespace printer

// ---- archive client key values
namespace archive {
inline constexpr char kFirstTime[] = "FirstTime";
inline constexpr char kAdminAppExe[] = "adminAppExe";
inline constexpr char kServerAddress[] = "ServerAddress";
inline constexpr char kPortNum[] = "portNum";
inline constexpr char kSSLportNum[] = "SSLportNum";
inline constexpr char kFolderId[] = "folderId";
inline constexpr char kFolder[] = "folder";
inline constexpr uint32_t kPortNumDefault = 80;
inline constexpr uint32_t kSSLportNumDefault = 443;
}  // namespace archive

// ---- Run and Uninstall entries
inline constexpr char kRunValueFormat[] = "%s -printer=\"%s\" -port=\"%s\"";
inline constexpr char kUninstallDisplayName[] = "DisplayName";
inline constexpr char kUninstallString[] = "UninstallString";
inline constexpr char kUninstallStringFormat[] = "%s -uninstall -printer=\"%s\" -port=\"%s\"";

// ---- the password scrambling key: one setting every reader uses. It is
// only an obfuscation of the stored passwords, not a secret: every user can
// read it, only the administrator can change it.
inline constexpr char kPasswordScramblingKeyValue[] = "PasswordScramblingKey";
inline constexpr char kPasswordScramblingKeyDefault[] = "Tq8#Vell0raPdf!k";

// ---- the CUPS backend: the local user a job of a shared queue runs as when
// CUPS names a user who has no account on this machine (a remote client).
// A value of the system configuration key; absent or empty (the default):
// such jobs are refused.
inline constexpr char kCupsRemoteJobUserValue[] = "CupsRemoteJobUser";

// Texts and paths live in room for 260 characters wherever they are read;
// readers return at most this many characters.
inline constexpr std::size_t kMaxTextLength = 260;

}  // namespace vellora::settings
