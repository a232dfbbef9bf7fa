// The installer's string table (resources/installer), in English, German
// and Spanish; the set follows the user's language as the options sheet's
// does (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), English otherwise.
#pragma once

#include <string>

namespace vellora::installer {

// The text of `id` (UTF-8), empty when unknown.
std::string loadString(int id);

// `format` with each "%s" replaced in turn by the next argument: names and
// paths never act as a format.
std::string fill(const std::string& format, const std::string& first, const std::string& second = {});
inline std::string loadString(int id, const std::string& first, const std::string& second = {}) {
  return fill(loadString(id), first, second);
}

// The text with its '&' marks removed, for captions and message boxes.
std::string withoutMnemonic(const std::string& text);

inline constexpr int kStrNoDirectory = 4;
inline constexpr int kStrCreateDirectory = 5;
inline constexpr int kStrPreviousInstall = 8;
inline constexpr int kStrUninstallFirst = 9;
inline constexpr int kStrErrorCopyingDriver = 10;
inline constexpr int kStrDriverAlreadyInstalled = 11;
inline constexpr int kStrPrinterAlreadyInstalled = 12;
inline constexpr int kStrRemoveQuestion = 13;
inline constexpr int kStrRemoved = 14;
inline constexpr int kStrErrorCopyingMonitor = 15;
inline constexpr int kStrErrorCopyingFile = 16;
inline constexpr int kStrCopyingFiles = 17;
inline constexpr int kStrInstallSuccessful = 21;
inline constexpr int kStrNotAbsolute = 26;
inline constexpr int kStrNeedAdministrator = 27;
inline constexpr int kStrInstallFailed = 28;
inline constexpr int kStrUninstallFailed = 29;

inline constexpr int kStrMessageCaption = 10001;
inline constexpr int kStrOk = 10002;
inline constexpr int kStrCancel = 10003;
inline constexpr int kStrYes = 10004;
inline constexpr int kStrNo = 10005;
inline constexpr int kStrErrorWithSystemText = 10006;
inline constexpr int kStrError = 10007;
inline constexpr int kStrFunctionFailed = 10008;
inline constexpr int kStrMonitorAlreadyInstalled = 10009;
inline constexpr int kStrShutDownProgram = 10010;
inline constexpr int kStrMenuEntryFailed = 10011;
inline constexpr int kStrLicenceCaption = 10101;
inline constexpr int kStrLicenceIntro = 10102;
inline constexpr int kStrAccept = 10103;
inline constexpr int kStrDoNotAccept = 10104;
inline constexpr int kStrFolderCaption = 10201;
inline constexpr int kStrFolderLabel = 10202;
inline constexpr int kStrBrowse = 10203;
inline constexpr int kStrChooseFolder = 10301;

}  // namespace vellora::installer
