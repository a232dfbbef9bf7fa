// The options sheet: "Vellora Options", five pages in tabs (General, Next
// Action, Security, Text Watermark, PDF Stationery), OK, Cancel, Apply
// (always disabled: no page reports changes) and Help.
//
// The leaving rule, which everything else here serves:
//  1. The sheet opens on General; a page's widget is made (and the page
//     reads its values) only when its tab is first chosen. Pages never
//     chosen neither read nor write.
//  2. Choosing another tab first asks the current page to leave: it reads
//     its controls and stores them. A page may refuse (the Security page
//     when a password confirmation is cancelled); the tab then does not
//     change.
//  3. OK is the same leave for the current page, then closes; refused, OK
//     does nothing.
//  4. Cancel (Escape, closing the window) closes without storing the
//     current page; pages left earlier stay stored.
// The stored values take effect at once for everyone who reads them next
// (the monitor reads at every job); nothing needs restarting.
//
// The viewer opens it from its Options command with its main window as
// owner and its own SecuritySettings (which the Security page updates), and
// for -config with no owner.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>

#include <array>
#include <memory>

#include "options/options_target.h"
#include "security/security_settings.h"

class QStackedWidget;
class QTabBar;

namespace vellora::platform {
class ScopedMessageBoxPresenter;
}

namespace vellora::options {

class GeneralPage;
class NextActionPage;
class SecurityPage;
class WatermarkPage;
class StationeryPage;
class OptionsPageWidget;
class QtMessageBoxes;

class OptionsSheet : public QDialog {
 public:
  static constexpr int kPageCount = 5;

  OptionsSheet(OptionsTarget target, SecuritySettings& viewerSecurity, QWidget* owner = nullptr);
  ~OptionsSheet() override;

  // As the user choosing tab `index`; false when the current page refused.
  bool selectPage(int index);
  int currentPage() const { return current_; }
  // The page's widget, null while its tab was never chosen.
  OptionsPageWidget* page(int index) const;
  QTabBar* tabBar() const { return tabs_; }
  QPushButton* button(QDialogButtonBox::StandardButton which) const { return buttons_->button(which); }

  void accept() override;  // OK: the current page leaves, then the sheet closes

 private:
  void ensurePage(int index);
  void onTabChosen(int index);
  void help();

  OptionsTarget target_;
  std::unique_ptr<GeneralPage> general_;
  std::unique_ptr<NextActionPage> nextAction_;
  std::unique_ptr<SecurityPage> security_;
  std::unique_ptr<WatermarkPage> watermark_;
  std::unique_ptr<StationeryPage> stationery_;
  std::array<OptionsPageWidget*, kPageCount> pages_{};
  QTabBar* tabs_;
  QStackedWidget* stack_;
  QDialogButtonBox* buttons_;
  int current_ = 0;
  bool reverting_ = false;
  std::unique_ptr<QtMessageBoxes> messageBoxes_;
  std::unique_ptr<platform::ScopedMessageBoxPresenter> presenter_;
};

// Shows the sheet modally and returns when it closes (QDialog::Accepted
// for OK). The convenience the viewer's two entries call.
int runOptionsSheet(const OptionsTarget& target, SecuritySettings& viewerSecurity, QWidget* owner = nullptr);

}  // namespace vellora::options
