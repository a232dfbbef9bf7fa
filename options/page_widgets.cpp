/*
 * Builds the five options pages as Qt widgets, each over a logic object it holds by reference.
 * Each constructor lays out its controls, fills them from logic_.open(), and then connects the
 * signals that recompute which controls are enabled through the logic's enabledFor. Each leave()
 * reads the controls back into the logic's Values or Controls struct and hands it to store() or
 * leave(). Only the Security page can return false, by passing on its logic's answer. The other
 * pages return true even after beeping at a list with no selection or a rejected watermark field.
 */
#include "options/page_widgets.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "engine/watermark_fragment.h"
#include "options/qt_dialogs.h"
#include "options/strings.h"

namespace vellora::options {

namespace {

// Texts read back by their readers hold at most this many characters.
constexpr int kEditLength = static_cast<int>(kMaxStoredText);

// QString::fromStdString reads the std::string as UTF-8 and toStdString writes UTF-8, so stored
// texts and control texts round-trip through UTF-8.
QString fromUtf8(const std::string& s) { return QString::fromStdString(s); }
std::string toUtf8(const QString& s) { return s.toStdString(); }

// The text comes from the string table by id. Setting the buddy lets the label's mnemonic move
// focus to its control.
QLabel* labelFor(int id, QWidget* buddy) {
  auto* label = new QLabel(tableText(id));
  label->setBuddy(buddy);
  return label;
}

// The default cap of kEditLength characters keeps typed text within what the readers accept. The
// password edits pass 32, the watermark text 100 and the stationery path 4096.
QLineEdit* makeEdit(const char* name, int maxLength = kEditLength) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QLatin1String(name));
  edit->setMaxLength(maxLength);
  return edit;
}

// Shows the start of a long text (a command line, a path), as typed.
void setEditText(QLineEdit* edit, const std::string& text) {
  edit->setText(QString::fromStdString(text));
  edit->setCursorPosition(0);
}

QComboBox* makeList(const char* name) {
  auto* list = new QComboBox;
  list->setObjectName(QLatin1String(name));
  return list;
}

// Lets a control be made and given its object name inside a constructor's member initializer list.
template <typename T>
T* named(T* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

// A list without a selection: the computer beeps and the list gets the focus.
bool selected(QComboBox* list) {
  // An index of -1 means no entry is chosen, which the constructors set for stored values outside
  // the list. The leave() callers ignore the return value, so only the beep and the focus change
  // take effect.
  if (list->currentIndex() >= 0) return true;
  QApplication::beep();
  list->setFocus();
  return false;
}

}  // namespace

// ---- General ---------------------------------------------------------------

GeneralPageWidget::GeneralPageWidget(GeneralPage& logic, QWidget* parent)
    : OptionsPageWidget(parent),
      logic_(logic),
      saveAction_(makeList("saveAction")),
      directory_(makeEdit("directory")),
      browse_(named(new QPushButton(tableText(kStrGeneralBrowse)), "browse")),
      filename_(makeEdit("filename")),
      printerResLabel_(nullptr),
      printerRes_(makeList("printerRes")),
      imageRes_(makeList("imageRes")),
      jpeg_(makeList("jpegQuality")) {
  // Item order is the index stored in the values: five save actions from consecutive string ids,
  // one shared resolution table for both resolution lists, and four JPEG qualities.
  for (int id = kStrSaveActionFirst; id < kStrSaveActionFirst + 5; ++id) saveAction_->addItem(tableText(id));
  for (const char* text : GeneralPage::kResolutions) {
    printerRes_->addItem(QLatin1String(text));
    imageRes_->addItem(QLatin1String(text));
  }
  for (int id = kStrJpegFirst; id < kStrJpegFirst + 4; ++id) jpeg_->addItem(tableText(id));
  // Long list texts must not widen the page beyond a small screen.
  saveAction_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // With this policy the width comes from 40 characters, not from the longest item.
  saveAction_->setMinimumContentsLength(40);

  auto* names = new QGroupBox(tableText(kStrGeneralGroupName));
  auto* nameGrid = new QGridLayout(names);
  // The action's texts are long: the list takes the group's whole width.
  nameGrid->addWidget(labelFor(kStrGeneralSaveAction, saveAction_), 0, 0, 1, 3);
  nameGrid->addWidget(saveAction_, 1, 0, 1, 3);
  nameGrid->addWidget(labelFor(kStrGeneralDirectory, directory_), 2, 0);
  nameGrid->addWidget(directory_, 2, 1);
  nameGrid->addWidget(browse_, 2, 2);
  nameGrid->addWidget(labelFor(kStrGeneralFilename, filename_), 3, 0);
  nameGrid->addWidget(filename_, 3, 1, 1, 2);
  // Column 0 holds labels, column 1 the edits and column 2 the Browse button. Column 1 stretches,
  // and the filename edit spans columns 1–2 because it has no button.
  nameGrid->setColumnStretch(1, 1);

  auto* quality = new QGroupBox(tableText(kStrGeneralGroupQuality));
  auto* qualityForm = new QFormLayout(quality);
  // The label is kept as a member so it can be hidden together with its list.
  printerResLabel_ = labelFor(kStrGeneralPrinterRes, printerRes_);
  qualityForm->addRow(printerResLabel_, printerRes_);
  qualityForm->addRow(labelFor(kStrGeneralImageRes, imageRes_), imageRes_);
  qualityForm->addRow(labelFor(kStrGeneralJpeg, jpeg_), jpeg_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(names);
  layout->addWidget(quality);
  layout->addStretch(1);

  const GeneralPage::Values& v = logic_.open();
  // When the printer resolution is not shown, both list and label are hidden, and leave() then
  // skips the selection check for that list because it tests isHidden().
  if (!GeneralPage::printerResolutionShown()) {
    printerRes_->hide();
    printerResLabel_->hide();
  }
  // A stored value past the end of the list shows as no selection. For example, a saveAction of 7
  // gives index -1, and leave() then beeps and stores -1.
  saveAction_->setCurrentIndex(v.saveAction < 5 ? v.saveAction : -1);
  setEditText(directory_, v.directory);
  setEditText(filename_, v.filename);
  printerRes_->setCurrentIndex(v.printerRes < 4 ? v.printerRes : -1);
  imageRes_->setCurrentIndex(v.imageRes);
  jpeg_->setCurrentIndex(v.jpeg);
  // The handlers are connected only after loading, so loading triggers no handler; updateEnabled
  // is called once by hand instead.
  updateEnabled();

  connect(saveAction_, &QComboBox::currentIndexChanged, this, [this] { updateEnabled(); });
  connect(browse_, &QPushButton::clicked, this, [this] { browse(); });
}

void GeneralPageWidget::updateEnabled() {
  // The directory and filename rules depend only on the chosen action index, which is -1 when none
  // is chosen.
  GeneralPage::Enabled e = GeneralPage::enabledFor(saveAction_->currentIndex());
  directory_->setEnabled(e.directory);
  filename_->setEnabled(e.filename);
}

void GeneralPageWidget::browse() {
  // Starts where the folder already points when it exists, else at the
  // current directory; only folders can be chosen.
  QString start = directory_->text();
  if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::currentPath();
  QString chosen = QFileDialog::getExistingDirectory(nullptr, QString(), start, QFileDialog::ShowDirsOnly);
  // The dialog returns '/' separators; they are shown in the platform's form, so "C:/Out" becomes
  // "C:\Out" on Windows.
  if (!chosen.isEmpty()) directory_->setText(QDir::toNativeSeparators(chosen));
}

bool GeneralPageWidget::leave() {
  GeneralPage::Values v;
  // Each list without a selection beeps; the page is stored all the same.
  for (QComboBox* list : {saveAction_, printerRes_, imageRes_, jpeg_})
    if (!list->isHidden()) selected(list);
  // Indices are read even when they are -1, so store() receives -1 for any list left unselected.
  v.saveAction = saveAction_->currentIndex();
  v.directory = toUtf8(directory_->text());
  v.filename = toUtf8(filename_->text());
  v.printerRes = printerRes_->currentIndex();
  v.imageRes = imageRes_->currentIndex();
  v.jpeg = jpeg_->currentIndex();
  logic_.store(v);
  // After storing, the edit shows the directory as the logic now holds it rather than as typed.
  setEditText(directory_, logic_.values().directory);
  return true;
}

// ---- Next Action ----------------------------------------------------------

NextActionPageWidget::NextActionPageWidget(NextActionPage& logic, QWidget* parent)
    : OptionsPageWidget(parent),
      logic_(logic),
      action_(makeList("nextAction")),
      command_(makeEdit("command")) {
  // The order subject, body, to, cc, bcc is shared by these object names, the labels, the loaded
  // texts and the mail_ indices in leave().
  static const char* const kMailNames[5] = {"subject", "body", "to", "cc", "bcc"};
  for (int i = 0; i < 5; ++i) mail_[i] = makeEdit(kMailNames[i]);
  for (int id = kStrNextActionFirst; id < kStrNextActionFirst + 5; ++id) action_->addItem(tableText(id));
  action_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  action_->setMinimumContentsLength(30);

  auto* group = new QGroupBox(tableText(kStrNextGroup));
  auto* form = new QFormLayout(group);
  form->addRow(labelFor(kStrNextAction, action_), action_);
  form->addRow(labelFor(kStrNextCommand, command_), command_);
  const int labels[5] = {kStrNextSubject, kStrNextBody, kStrNextTo, kStrNextCc, kStrNextBcc};
  for (int i = 0; i < 5; ++i) form->addRow(labelFor(labels[i], mail_[i]), mail_[i]);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addStretch(1);

  const NextActionPage::Values& v = logic_.open();
  // A stored action of 5 or more shows as no selection.
  action_->setCurrentIndex(v.nextAction < 5 ? v.nextAction : -1);
  setEditText(command_, v.command);
  const std::string* texts[5] = {&v.subject, &v.body, &v.to, &v.cc, &v.bcc};
  for (int i = 0; i < 5; ++i) setEditText(mail_[i], *texts[i]);
  updateEnabled();
  connect(action_, &QComboBox::currentIndexChanged, this, [this] { updateEnabled(); });
}

void NextActionPageWidget::updateEnabled() {
  NextActionPage::Enabled e = NextActionPage::enabledFor(action_->currentIndex());
  command_->setEnabled(e.command);
  // All five mail edits follow one flag.
  for (QLineEdit* edit : mail_) edit->setEnabled(e.mail);
}

bool NextActionPageWidget::leave() {
  // Only beeps and moves focus; the page is stored even with -1.
  selected(action_);
  NextActionPage::Values v;
  v.nextAction = action_->currentIndex();
  v.command = toUtf8(command_->text());
  v.subject = toUtf8(mail_[0]->text());
  v.body = toUtf8(mail_[1]->text());
  v.to = toUtf8(mail_[2]->text());
  v.cc = toUtf8(mail_[3]->text());
  v.bcc = toUtf8(mail_[4]->text());
  logic_.store(v);
  return true;
}

// ---- Security -------------------------------------------------------------

SecurityPageWidget::SecurityPageWidget(SecurityPage& logic, QWidget* parent)
    : OptionsPageWidget(parent),
      logic_(logic),
      protect_(named(new QCheckBox(tableText(kStrSecProtect)), "protect")),
      key40_(named(new QRadioButton(tableText(kStrSec40)), "key40")),
      key128_(named(new QRadioButton(tableText(kStrSec128)), "key128")),
      userRequired_(named(new QCheckBox(tableText(kStrSecUserRequired)), "userRequired")),
      userPassword_(makeEdit("userPassword", 32)),
      ownerRequired_(named(new QCheckBox(tableText(kStrSecOwnerRequired)), "ownerRequired")),
      ownerPassword_(makeEdit("ownerPassword", 32)),
      noPrinting_(named(new QCheckBox(tableText(kStrSecNoPrint)), "noPrinting")),
      noChanging_(named(new QCheckBox(tableText(kStrSecNoChange)), "noChanging")),
      noCopying_(named(new QCheckBox(tableText(kStrSecNoCopy)), "noCopying")),
      noAnnotating_(named(new QCheckBox(tableText(kStrSecNoAnnotate)), "noAnnotating")) {
  // Passwords are never shown: the edits hide what is typed and Qt offers
  // no copy from them.
  userPassword_->setEchoMode(QLineEdit::Password);
  ownerPassword_->setEchoMode(QLineEdit::Password);

  auto* keyGroup = new QGroupBox(tableText(kStrSecKeyGroup));
  auto* keyLayout = new QVBoxLayout(keyGroup);
  keyLayout->addWidget(key40_);
  keyLayout->addWidget(key128_);

  auto* passwordGroup = new QGroupBox(tableText(kStrSecPasswordGroup));
  auto* passwordGrid = new QGridLayout(passwordGroup);
  passwordGrid->addWidget(userRequired_, 0, 0, 1, 2);
  passwordGrid->addWidget(labelFor(kStrSecUserPassword, userPassword_), 1, 0);
  passwordGrid->addWidget(userPassword_, 1, 1);
  passwordGrid->addWidget(ownerRequired_, 2, 0, 1, 2);
  passwordGrid->addWidget(labelFor(kStrSecOwnerPassword, ownerPassword_), 3, 0);
  passwordGrid->addWidget(ownerPassword_, 3, 1);
  passwordGrid->setColumnStretch(1, 1);
  // Column 1 holds the password edits and takes the spare width. The required boxes span both
  // columns above their labels.
  passwordGrid->setColumnMinimumWidth(0, 20);

  auto* permissionGroup = new QGroupBox(tableText(kStrSecPermissionGroup));
  auto* permissionLayout = new QVBoxLayout(permissionGroup);
  for (QCheckBox* box : {noPrinting_, noChanging_, noCopying_, noAnnotating_})
    permissionLayout->addWidget(box);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(protect_);
  layout->addWidget(keyGroup);
  layout->addWidget(passwordGroup);
  layout->addWidget(permissionGroup);
  layout->addStretch(1);

  // The controls are filled first and the enabled state is derived from them afterwards.
  show(logic_.open());
  updateEnabled();

  // These connect to clicked, which fires only on user action, so the setChecked calls in show()
  // trigger no handler.
  connect(protect_, &QCheckBox::clicked, this, [this] { updateEnabled(); });
  connect(userRequired_, &QCheckBox::clicked, this, [this] { requiredClicked(true); });
  connect(ownerRequired_, &QCheckBox::clicked, this, [this] { requiredClicked(false); });
}

// key128 is read as "not 40-bit", so if neither radio were checked the result would be 128-bit.
SecurityControls SecurityPageWidget::read() const {
  SecurityControls c;
  c.protect = protect_->isChecked();
  c.key128 = !key40_->isChecked();
  c.userRequired = userRequired_->isChecked();
  c.userPassword = toUtf8(userPassword_->text());
  c.ownerRequired = ownerRequired_->isChecked();
  c.ownerPassword = toUtf8(ownerPassword_->text());
  c.noPrinting = noPrinting_->isChecked();
  c.noChanging = noChanging_->isChecked();
  c.noCopying = noCopying_->isChecked();
  c.noAnnotating = noAnnotating_->isChecked();
  return c;
}

// Checking one radio unchecks the other because both sit in the same group box and are
// auto-exclusive.
void SecurityPageWidget::show(const SecurityControls& c) {
  protect_->setChecked(c.protect);
  (c.key128 ? key128_ : key40_)->setChecked(true);
  userRequired_->setChecked(c.userRequired);
  setEditText(userPassword_, c.userPassword);
  ownerRequired_->setChecked(c.ownerRequired);
  setEditText(ownerPassword_, c.ownerPassword);
  noPrinting_->setChecked(c.noPrinting);
  noChanging_->setChecked(c.noChanging);
  noCopying_->setChecked(c.noCopying);
  noAnnotating_->setChecked(c.noAnnotating);
}

void SecurityPageWidget::updateEnabled() {
  // A single flag, keyAndPermissions, enables or disables the key choice, both required boxes and
  // all four permission boxes together.
  SecurityPage::Enabled e = SecurityPage::enabledFor(read());
  for (QWidget* w : std::initializer_list<QWidget*>{key40_, key128_, userRequired_, ownerRequired_,
                                                    noPrinting_, noChanging_, noCopying_, noAnnotating_})
    w->setEnabled(e.keyAndPermissions);
  userPassword_->setEnabled(e.userPassword);
  ownerPassword_->setEnabled(e.ownerPassword);
}

// The logic adjusts a copy of the controls after a required box is clicked. The copy is written
// back in full and the enabled state recomputed. If the matching password edit ends up enabled, it
// gets the focus so typing can start at once.
void SecurityPageWidget::requiredClicked(bool user) {
  SecurityControls c = read();
  if (user)
    SecurityPage::userRequiredClicked(c);
  else
    SecurityPage::ownerRequiredClicked(c);
  show(c);
  updateEnabled();
  QLineEdit* edit = user ? userPassword_ : ownerPassword_;
  if (edit->isEnabled()) edit->setFocus();
}

// The confirmation prompt is owned by the sheet's window. Whatever logic_.leave returns is the
// page's answer, and false keeps the current tab.
bool SecurityPageWidget::leave() {
  QtPasswordConfirmation confirmation(window());
  return logic_.leave(read(), confirmation);
}

// ---- Text Watermark -------------------------------------------------------

WatermarkPageWidget::WatermarkPageWidget(WatermarkPage& logic, QWidget* parent)
    : OptionsPageWidget(parent),
      logic_(logic),
      text_(makeEdit("watermarkText", 100)),
      face_(makeList("face")),
      size_(named(new QSpinBox, "fontSize")),
      style_(makeList("style")),
      grey_(named(new QSpinBox, "grey")) {
  // The face list follows kWatermarkFaces order and the style list is 0 for fill and 1 for stroke;
  // these indices are what get stored.
  for (const char* face : kWatermarkFaces) face_->addItem(QLatin1String(face));
  style_->addItem(tableText(kStrFillText));
  style_->addItem(tableText(kStrStrokeText));
  // The GDI layer measures fonts up to 1638 points (twips in 16 bits).
  size_->setRange(1, 1638);
  // Grey is a percentage from 0 to 100.
  grey_->setRange(0, 100);

  auto* form = new QFormLayout;
  form->addRow(labelFor(kStrWmText, text_), text_);
  form->addRow(labelFor(kStrWmFont, face_), face_);
  form->addRow(labelFor(kStrWmSize, size_), size_);
  form->addRow(labelFor(kStrWmStyle, style_), style_);
  form->addRow(labelFor(kStrWmGrey, grey_), grey_);
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch(1);

  const WatermarkPage::Values& v = logic_.open();
  face_->setCurrentIndex(v.face);
  // A stored style other than 0 or 1 shows as no selection.
  style_->setCurrentIndex(v.style == 0 || v.style == 1 ? v.style : -1);
  size_->setValue(v.size);
  grey_->setValue(v.grey);
  setEditText(text_, v.text);
}

bool WatermarkPageWidget::leave() {
  WatermarkPage::Controls c;
  c.face = face_->currentIndex();
  c.style = style_->currentIndex();
  // The spin boxes' cleanText (the number without prefix or suffix) is passed as text for the
  // logic to check.
  c.size = toUtf8(size_->cleanText());
  c.grey = toUtf8(grey_->cleanText());
  c.text = toUtf8(text_->text());
  QWidget* failed = nullptr;
  // The logic names the field it rejected. That control gets a beep and the focus, but leave()
  // still returns true, so the tab changes anyway.
  switch (logic_.leave(c)) {
    case WatermarkPage::Field::Face: failed = face_; break;
    case WatermarkPage::Field::Style: failed = style_; break;
    case WatermarkPage::Field::Size: failed = size_; break;
    case WatermarkPage::Field::Grey: failed = grey_; break;
    case WatermarkPage::Field::None: break;
  }
  if (failed) {
    QApplication::beep();
    failed->setFocus();
  }
  return true;
}

// ---- Stationery -----------------------------------------------------------

StationeryPageWidget::StationeryPageWidget(StationeryPage& logic, QWidget* parent)
    : OptionsPageWidget(parent),
      logic_(logic),
      enabled_(named(new QCheckBox(tableText(kStrStEnabled)), "enabled")),
      onTop_(named(new QCheckBox(tableText(kStrStOnTop)), "onTop")),
      path_(makeEdit("templatePath", 4096)),
      list_(named(new QListWidget, "templates")),
      add_(named(new QPushButton(tableText(kStrStAdd)), "add")),
      remove_(named(new QPushButton(tableText(kStrStRemove)), "remove")),
      view_(named(new QPushButton(tableText(kStrStView)), "view")) {
  // The edit only shows the selected template's path, taken from logic_.pathText.
  path_->setReadOnly(true);
  // With single selection, the first selected item in selectedRow() is the only one.
  list_->setSelectionMode(QAbstractItemView::SingleSelection);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(add_);
  buttons->addWidget(remove_);
  buttons->addWidget(view_);
  buttons->addStretch(1);
  auto* listRow = new QHBoxLayout;
  listRow->addWidget(list_, 1);
  listRow->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(enabled_);
  layout->addWidget(onTop_);
  layout->addWidget(path_);
  layout->addWidget(labelFor(kStrStTemplates, list_));
  layout->addLayout(listRow, 1);

  const StationeryPage::Controls& c = logic_.open();
  enabled_->setChecked(c.enabled);
  onTop_->setChecked(c.onTop);
  // The stored selection is restored first; applyEnabledRule then clears it if the page is
  // disabled.
  fillList(c.selected);
  applyEnabledRule();

  connect(enabled_, &QCheckBox::clicked, this, [this] { applyEnabledRule(); });
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { applySelectionRule(); });
  connect(add_, &QPushButton::clicked, this, [this] { add(); });
  connect(remove_, &QPushButton::clicked, this, [this] { remove(); });
  // View passes -1 when no row is selected.
  connect(view_, &QPushButton::clicked, this, [this] { logic_.view(selectedRow()); });
}

int StationeryPageWidget::selectedRow() const {
  QList<QListWidgetItem*> items = list_->selectedItems();
  return items.isEmpty() ? -1 : list_->row(items.first());
}

void StationeryPageWidget::fillList(int select) {
  // Signals are blocked while the list is rebuilt, so clearing, adding and selecting fire no
  // selection handler; the selection rule then runs once after unblocking.
  QSignalBlocker block(list_);
  list_->clear();
  for (const std::string& name : logic_.names()) list_->addItem(fromUtf8(name));
  // An out-of-range row is ignored; fillList(-1) leaves nothing selected.
  if (select >= 0 && select < list_->count()) list_->setCurrentRow(select);
  block.unblock();
  applySelectionRule();
}

void StationeryPageWidget::applyEnabledRule() {
  const bool on = enabled_->isChecked();
  list_->setEnabled(on);
  path_->setEnabled(on);
  // When the page is disabled, the selection and path are cleared under blocked signals, so
  // leave() stores a selected value of -1.
  if (!on) {
    QSignalBlocker block(list_);
    list_->clearSelection();
    list_->setCurrentRow(-1);
    path_->clear();
  } else {
    applySelectionRule();
  }
}

void StationeryPageWidget::applySelectionRule() {
  // The path is refreshed only while the page is enabled; with no selection, pathText receives -1.
  if (enabled_->isChecked()) setEditText(path_, logic_.pathText(selectedRow()));
}

void StationeryPageWidget::add() {
  // Qt's file dialog separates filters with ";;".
  const QString filter = tableText(kStrStPdfFilter) + QStringLiteral(";;") + tableText(kStrStAllFilter);
  QString chosen = QFileDialog::getOpenFileName(this, tableText(kStrStAddCaption), QString(), filter);
  if (chosen.isEmpty()) return;
  int index = -1;
  // The logic's list changes at the click, not in leave(). The list is rebuilt with the new row
  // selected only when the result is Added.
  if (logic_.add(toUtf8(chosen), &index) == StationeryPage::AddResult::Added) fillList(index);
}

void StationeryPageWidget::remove() {
  int row = selectedRow();
  if (row < 0) return;
  logic_.remove(row);
  // After removal no row is selected, so the path edit is emptied.
  fillList(-1);
  path_->clear();
}

// Only the two checkboxes and the selected row are stored here; the template list already lives in
// the logic through add and remove.
bool StationeryPageWidget::leave() {
  StationeryPage::Controls c;
  c.enabled = enabled_->isChecked();
  c.onTop = onTop_->isChecked();
  c.selected = selectedRow();
  logic_.store(c);
  return true;
}

}  // namespace vellora::options
