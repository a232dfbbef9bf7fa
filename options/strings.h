// The options sheet's string table (resources/options), in English, German
// and Spanish; the set follows the user's language (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG: the first that is set decides), English otherwise.
#pragma once

#include <string>

#include "platform/string_table.h"

namespace vellora::options {

using platform::Language;
using platform::userLanguage;

// The text of `id` in the user's (or the given) language, UTF-8; empty when
// unknown. Labels and buttons carry their mnemonic as '&'.
std::string loadString(int id);
std::string loadString(int id, Language language);

using platform::withoutMnemonic;

// `format` with each "%s" replaced in turn by the next argument: paths and
// names never act as a format.
std::string formatString(const std::string& format, const std::string& first, const std::string& second = {});

// Ids of the table (those below 10000 are the system's own).
inline constexpr int kStrCreateFolderFailed = 7;
inline constexpr int kStrNextActionFirst = 13;  // 13 .. 17, by NextAction
inline constexpr int kStrSaveActionFirst = 18;  // 18 .. 22, by SaveFilenameAction
inline constexpr int kStrConfirmUserPassword = 23;
inline constexpr int kStrConfirmOwnerPassword = 24;
inline constexpr int kStrPasswordNotConfirmed = 25;
inline constexpr int kStrVellora = 128;
inline constexpr int kStrFileOpenFailed = 61403;
inline constexpr int kStrFileOpenError = 61404;
inline constexpr int kStrFillText = 61407;
inline constexpr int kStrStrokeText = 61408;
inline constexpr int kStrOverwrite = 61411;
inline constexpr int kStrCopyFailed = 61412;
inline constexpr int kStrJpegFirst = 61413;  // 61413 .. 61416: High, Medium, Low, No JPEG

inline constexpr int kStrSheetTitle = 10001;
inline constexpr int kStrOk = 10002;
inline constexpr int kStrCancel = 10003;
inline constexpr int kStrApply = 10004;
inline constexpr int kStrHelp = 10005;
inline constexpr int kStrYes = 10006;
inline constexpr int kStrNo = 10007;
inline constexpr int kStrTabFirst = 10010;  // 10010 .. 10014, in tab order

inline constexpr int kStrGeneralGroupName = 10201;
inline constexpr int kStrGeneralSaveAction = 10202;
inline constexpr int kStrGeneralDirectory = 10203;
inline constexpr int kStrGeneralBrowse = 10204;
inline constexpr int kStrGeneralFilename = 10205;
inline constexpr int kStrGeneralGroupQuality = 10206;
inline constexpr int kStrGeneralPrinterRes = 10207;
inline constexpr int kStrGeneralImageRes = 10208;
inline constexpr int kStrGeneralJpeg = 10209;

inline constexpr int kStrNextGroup = 20201;
inline constexpr int kStrNextAction = 20202;
inline constexpr int kStrNextCommand = 20203;
inline constexpr int kStrNextSubject = 20204;
inline constexpr int kStrNextBody = 20205;
inline constexpr int kStrNextTo = 20206;
inline constexpr int kStrNextCc = 20207;
inline constexpr int kStrNextBcc = 20208;

inline constexpr int kStrSecProtect = 13601;
inline constexpr int kStrSecKeyGroup = 13602;
inline constexpr int kStrSec40 = 13603;
inline constexpr int kStrSec128 = 13604;
inline constexpr int kStrSecPasswordGroup = 13605;
inline constexpr int kStrSecUserRequired = 13606;
inline constexpr int kStrSecUserPassword = 13607;
inline constexpr int kStrSecOwnerRequired = 13608;
inline constexpr int kStrSecOwnerPassword = 13609;
inline constexpr int kStrSecPermissionGroup = 13610;
inline constexpr int kStrSecNoPrint = 13611;
inline constexpr int kStrSecNoChange = 13612;
inline constexpr int kStrSecNoCopy = 13613;
inline constexpr int kStrSecNoAnnotate = 13614;
inline constexpr int kStrConfirmPassword = 13701;

inline constexpr int kStrWmText = 13201;
inline constexpr int kStrWmFont = 13202;
inline constexpr int kStrWmSize = 13203;
inline constexpr int kStrWmStyle = 13204;
inline constexpr int kStrWmGrey = 13205;

inline constexpr int kStrStEnabled = 13101;
inline constexpr int kStrStOnTop = 13102;
inline constexpr int kStrStAdd = 13103;
inline constexpr int kStrStRemove = 13104;
inline constexpr int kStrStView = 13105;
inline constexpr int kStrStPdfFilter = 13106;
inline constexpr int kStrStAllFilter = 13107;
inline constexpr int kStrStAddCaption = 13108;
inline constexpr int kStrStTemplates = 13109;

}  // namespace vellora::options
