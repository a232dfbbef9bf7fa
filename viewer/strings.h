// The viewer's and the editor's string table (resources/viewer), in the
// user's language as the options sheet chooses it.
#pragma once

#include <string>

#include "options/strings.h"

namespace vellora::viewer {

// The text of `id` in the user's (or the given) language, UTF-8; empty when
// unknown.
std::string viewerString(int id);
std::string viewerString(int id, options::Language language);

// The part of a command prompt shown in the status bar, and the tooltip
// (the text after the line feed; the whole text when there is none).
std::string promptText(int id);
std::string tooltipText(int id);

using options::formatString;
using options::withoutMnemonic;

inline constexpr int kStrError = 1;
inline constexpr int kStrCreateProcessFailed = 3;
inline constexpr int kStrErrorSaving = 5;
inline constexpr int kStrArchiveAbout = 11;
inline constexpr int kStrArchiveNotInstalled = 12;
inline constexpr int kStrEncryptionFailed = 26;
inline constexpr int kStrVellora = 128;
inline constexpr int kStrReady = 57345;
inline constexpr int kStrFileOpenFailed = 61403;
inline constexpr int kStrFileOpenError = 61404;
inline constexpr int kStrSaveChanges = 61405;
inline constexpr int kStrEditorLabels = 61417;
inline constexpr int kStrViewerLabelsWithArchive = 61418;
inline constexpr int kStrViewerLabels = 61419;

inline constexpr int kStrMenuFile = 40001;
inline constexpr int kStrMenuEdit = 40002;
inline constexpr int kStrMenuHelp = 40003;
inline constexpr int kStrMenuSaveAs = 40004;
inline constexpr int kStrMenuSend = 40005;
inline constexpr int kStrMenuArchive = 40006;
inline constexpr int kStrMenuExit = 40007;
inline constexpr int kStrMenuEditPdf = 40008;
inline constexpr int kStrMenuOptions = 40009;
inline constexpr int kStrMenuAbout = 40010;
inline constexpr int kStrMenuSave = 40011;
inline constexpr int kStrMenuClose = 40012;
inline constexpr int kStrMenuInsertPages = 40013;
inline constexpr int kStrMenuAppendPages = 40014;
inline constexpr int kStrMenuDeletePages = 40015;
inline constexpr int kStrMenuView = 40020;
inline constexpr int kStrZoomIn = 40021;
inline constexpr int kStrZoomOut = 40022;
inline constexpr int kStrFitWidth = 40023;
inline constexpr int kStrNextPage = 40024;
inline constexpr int kStrPreviousPage = 40025;
inline constexpr int kStrPageOf = 40026;
inline constexpr int kStrPdfFilesFilter = 40050;
inline constexpr int kStrAllFilesFilter = 40051;
inline constexpr int kStrExtensionFiles = 40052;
inline constexpr int kStrNoSessionStart = 40060;
inline constexpr int kStrNoSessionSendToServer = 40061;
inline constexpr int kStrNoSessionEnd = 40062;
inline constexpr int kStrMovingPages = 40100;
inline constexpr int kStrMoveQuestionStart = 40101;
inline constexpr int kStrMoveAfterPage = 40102;
inline constexpr int kStrMoveToStart = 40103;
inline constexpr int kStrUndo = 40104;
inline constexpr int kStrRedo = 40105;
inline constexpr int kStrSelectAll = 40106;
inline constexpr int kStrMovePagesUp = 40107;
inline constexpr int kStrMovePagesDown = 40108;
inline constexpr int kStrCannotDeleteAll = 40109;
inline constexpr int kStrZoom = 40110;

// Command ids, as the menus, toolbars and accelerators name them.
inline constexpr int kCmdInsertPages = 32777;
inline constexpr int kCmdDeletePages = 32778;
inline constexpr int kCmdAppendPages = 32779;
inline constexpr int kCmdSend = 32781;
inline constexpr int kCmdEdit = 32785;
inline constexpr int kCmdOptions = 32786;
inline constexpr int kCmdArchive = 32787;
inline constexpr int kCmdNew = 57600;
inline constexpr int kCmdOpen = 57601;
inline constexpr int kCmdSave = 57603;
inline constexpr int kCmdSaveAs = 57604;
inline constexpr int kCmdHelp = 57664;
inline constexpr int kCmdExit = 57665;

}  // namespace vellora::viewer
