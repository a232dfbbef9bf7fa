// The monitor's string table (resources/monitor), English and German; the
// set follows the user's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
#pragma once

#include <initializer_list>
#include <string>

namespace vellora::monitor {

inline constexpr int kStrNothingToConfigure = 1;
inline constexpr int kStrConfigurationCaption = 2;
inline constexpr int kStrNoDispatcher = 5;
inline constexpr int kStrError = 6;
inline constexpr int kStrReinstall = 7;
inline constexpr int kStrCommandFailed = 8;
inline constexpr int kStrDialogCaption = 1101;
inline constexpr int kStrGenerating = 1102;
inline constexpr int kStrCancel = 1103;
inline constexpr int kStrViewPdf = 1104;
inline constexpr int kStrSendPdf = 1105;
inline constexpr int kStrClose = 1106;
inline constexpr int kStrWhatNext = 1107;
inline constexpr int kStrFileCreated = 1108;
inline constexpr int kStrFilesFilter = 1109;
// Why a job did not print (shown to the user, left in the job's status).
inline constexpr int kStrOwnerUnknown = 1201;
inline constexpr int kStrNotProtected = 1202;
inline constexpr int kStrNotSaved = 1203;
inline constexpr int kStrNotWritten = 1204;
inline constexpr int kStrNotCreated = 1205;
inline constexpr int kStrCancelled = 1206;
inline constexpr int kStrNotPrinted = 1207;

// The text of `id` in the user's language (UTF-8); empty when unknown.
std::string loadString(int id);
// The text of `id` with each "%s" replaced by the next of `values` (as
// they stand: nothing in them is read as a conversion).
std::string formatString(int id, std::initializer_list<std::string> values);

}  // namespace vellora::monitor
