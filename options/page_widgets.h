// The five pages of the options sheet as Qt widgets over their logic
// classes. A page reads its values when its widget is made (the first time
// its tab is chosen) and stores them in leave(), which may refuse.
#pragma once

#include <QWidget>

#include "options/general_page.h"
#include "options/next_action_page.h"
#include "options/security_page.h"
#include "options/stationery_page.h"
#include "options/watermark_page.h"

// Controls are held only as pointers, so forward declarations suffice here.
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace vellora::options {

// The sheet keeps pages through this base and calls leave() when a tab is chosen or OK is pressed.
class OptionsPageWidget : public QWidget {
 public:
  using QWidget::QWidget;
  // Reads the controls and stores the page; false keeps the page active.
  virtual bool leave() = 0;
  // Each page returns a fixed help key.
  virtual const char* helpTopic() const = 0;
};

class GeneralPageWidget : public OptionsPageWidget {
 public:
  GeneralPageWidget(GeneralPage& logic, QWidget* parent = nullptr);
  bool leave() override;
  const char* helpTopic() const override { return "configGeneral"; }

 private:
  void updateEnabled();
  void browse();

  // The widget does not own its logic; the sheet owns the logic objects and they must outlive the
  // widget.
  GeneralPage& logic_;
  QComboBox* saveAction_;
  QLineEdit* directory_;
  QPushButton* browse_;
  QLineEdit* filename_;
  // Kept so it can be hidden along with printerRes_.
  QLabel* printerResLabel_;
  QComboBox* printerRes_;
  QComboBox* imageRes_;
  QComboBox* jpeg_;
};

class NextActionPageWidget : public OptionsPageWidget {
 public:
  NextActionPageWidget(NextActionPage& logic, QWidget* parent = nullptr);
  bool leave() override;
  const char* helpTopic() const override { return "configNextaction"; }

 private:
  void updateEnabled();

  NextActionPage& logic_;
  QComboBox* action_;
  QLineEdit* command_;
  // Same order as the mail fields in NextActionPage::Values.
  QLineEdit* mail_[5];  // subject, body, to, cc, bcc
};

class SecurityPageWidget : public OptionsPageWidget {
 public:
  SecurityPageWidget(SecurityPage& logic, QWidget* parent = nullptr);
  bool leave() override;
  const char* helpTopic() const override { return "configSecurity"; }

 private:
  // read() and show() convert between the controls and SecurityControls in full, in both
  // directions.
  SecurityControls read() const;
  void show(const SecurityControls& controls);
  void updateEnabled();
  void requiredClicked(bool user);

  SecurityPage& logic_;
  QCheckBox* protect_;
  QRadioButton* key40_;
  QRadioButton* key128_;
  QCheckBox* userRequired_;
  QLineEdit* userPassword_;
  QCheckBox* ownerRequired_;
  QLineEdit* ownerPassword_;
  QCheckBox* noPrinting_;
  QCheckBox* noChanging_;
  QCheckBox* noCopying_;
  QCheckBox* noAnnotating_;
};

class WatermarkPageWidget : public OptionsPageWidget {
 public:
  WatermarkPageWidget(WatermarkPage& logic, QWidget* parent = nullptr);
  bool leave() override;
  const char* helpTopic() const override { return "configTextWm"; }

 private:
  WatermarkPage& logic_;
  QLineEdit* text_;
  QComboBox* face_;
  QSpinBox* size_;
  QComboBox* style_;
  QSpinBox* grey_;
};

class StationeryPageWidget : public OptionsPageWidget {
 public:
  StationeryPageWidget(StationeryPage& logic, QWidget* parent = nullptr);
  bool leave() override;
  const char* helpTopic() const override { return "configStationery"; }

 private:
  // Returns -1 when no row is selected.
  int selectedRow() const;
  void fillList(int select);
  void applyEnabledRule();
  void applySelectionRule();
  void add();
  void remove();

  StationeryPage& logic_;
  QCheckBox* enabled_;
  QCheckBox* onTop_;
  QLineEdit* path_;
  QListWidget* list_;
  QPushButton* add_;
  QPushButton* remove_;
  QPushButton* view_;
};

}  // namespace vellora::options
