/*
 * A modal tabbed dialog over the option pages, which share one OptionsTarget. A tab bar picks a
 * slot in a stacked widget, and each page's widget is created the first time its tab is chosen,
 * replacing a placeholder. Switching tabs and OK both go through the current page's leave(), which
 * can refuse; on a refused switch the tab bar is set back. Help opens the current page's topic.
 */
#include "options/options_sheet.h"

#include <QFrame>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "options/page_widgets.h"
#include "options/qt_dialogs.h"
#include "options/shell_open.h"
#include "options/strings.h"

namespace vellora::options {

// The page models are built here from target_, while the page widgets are left for ensurePage to
// create.
OptionsSheet::OptionsSheet(OptionsTarget target, SecuritySettings& viewerSecurity, QWidget* owner)
    : QDialog(owner),
      target_(std::move(target)),
      general_(std::make_unique<GeneralPage>(target_)),
      nextAction_(std::make_unique<NextActionPage>(target_)),
      security_(std::make_unique<SecurityPage>(target_, viewerSecurity)),
      watermark_(std::make_unique<WatermarkPage>(target_)),
      stationery_(std::make_unique<StationeryPage>(target_)),
      tabs_(new QTabBar),
      stack_(new QStackedWidget),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                    QDialogButtonBox::Apply | QDialogButtonBox::Help)),
      messageBoxes_(std::make_unique<QtMessageBoxes>()),
      presenter_(std::make_unique<platform::ScopedMessageBoxPresenter>(messageBoxes_.get())) {
  setWindowTitle(tableText(kStrSheetTitle));
  setModal(true);

  tabs_->setObjectName(QStringLiteral("pages"));
  tabs_->setDrawBase(false);
  tabs_->setExpanding(false);
  for (int i = 0; i < kPageCount; ++i) {
    tabs_->addTab(tableText(kStrTabFirst + i));
    stack_->addWidget(new QWidget);  // replaced by the page when first chosen
  }
  auto* frame = new QFrame;
  frame->setFrameShape(QFrame::StyledPanel);
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(4, 4, 4, 4);
  frameLayout->addWidget(stack_);

  buttons_->button(QDialogButtonBox::Ok)->setText(tableText(kStrOk));
  buttons_->button(QDialogButtonBox::Cancel)->setText(tableText(kStrCancel));
  buttons_->button(QDialogButtonBox::Apply)->setText(tableText(kStrApply));
  buttons_->button(QDialogButtonBox::Help)->setText(tableText(kStrHelp));
  buttons_->button(QDialogButtonBox::Apply)->setEnabled(false);
  buttons_->button(QDialogButtonBox::Ok)->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->addWidget(tabs_);
  layout->addWidget(frame, 1);
  layout->addSpacing(8);
  layout->addWidget(buttons_);

  // The tabs were added before currentChanged is connected, so the first addTab's change to index
  // 0 never reached onTabChosen; page 0 is built here instead.
  ensurePage(0);
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { onTabChosen(index); });
  connect(buttons_, &QDialogButtonBox::accepted, this, &OptionsSheet::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &OptionsSheet::reject);
  connect(buttons_, &QDialogButtonBox::helpRequested, this, [this] { help(); });

  // The keys a tabbed dialog answers to.
  auto step = [this](int delta) { selectPage((current_ + delta + kPageCount) % kPageCount); };
  // Forward keys step +1 and back keys -1; adding kPageCount keeps the sum non-negative, so
  // stepping back from page 0 wraps to the last page. selectPage goes through the tab bar, so
  // leave() can still refuse.
  for (QKeySequence key : {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
    connect(new QShortcut(key, this), &QShortcut::activated, this, [step] { step(1); });
  for (QKeySequence key :
       {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)})
    connect(new QShortcut(key, this), &QShortcut::activated, this, [step] { step(-1); });
  connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this, [this] { help(); });

  // Fits a small screen: never larger than the space the screen offers.
  if (QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen()) {
    // This leaves a margin around the dialog, and expandedTo keeps a floor: an available 420×320
    // gives 380×260, which is raised to 400×300.
    QSize room = screen->availableSize() - QSize(40, 60);
    setMaximumSize(room.expandedTo(QSize(400, 300)));
  }
}

OptionsSheet::~OptionsSheet() = default;

OptionsPageWidget* OptionsSheet::page(int index) const {
  // Null both for an out-of-range index and for a page not yet built.
  return index >= 0 && index < kPageCount ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

void OptionsSheet::ensurePage(int index) {
  auto& slot = pages_[static_cast<std::size_t>(index)];
  if (slot) return;
  switch (index) {
    case 0: slot = new GeneralPageWidget(*general_); break;
    case 1: slot = new NextActionPageWidget(*nextAction_); break;
    case 2: slot = new SecurityPageWidget(*security_); break;
    case 3: slot = new WatermarkPageWidget(*watermark_); break;
    default: slot = new StationeryPageWidget(*stationery_); break;
  }
  // The new page goes in at the placeholder's index and the placeholder is removed. Removing a
  // widget that may be the shown one can change the stack's current widget, so current_ is shown
  // again afterwards.
  QWidget* placeholder = stack_->widget(index);
  stack_->insertWidget(index, slot);
  stack_->removeWidget(placeholder);
  delete placeholder;
  stack_->setCurrentIndex(current_);
  // A widget made later joins the end of the window's focus chain, after
  // the buttons. Reparenting the buttons puts them back at the end, so Tab
  // goes tabs, page, buttons (setTabOrder loses the page's widgets here).
  if (auto* layout = qobject_cast<QVBoxLayout*>(this->layout())) {
    layout->removeWidget(buttons_);
    buttons_->setParent(nullptr);
    buttons_->setParent(this);
    layout->addWidget(buttons_);
    buttons_->show();
  }
}

void OptionsSheet::onTabChosen(int index) {
  // reverting_ blocks the change signal that the tab bar raises when it is set back below, so the
  // handler is not re-entered.
  if (reverting_ || index == current_ || index < 0) return;
  if (!page(current_)->leave()) {
    reverting_ = true;
    tabs_->setCurrentIndex(current_);
    reverting_ = false;
    return;
  }
  // current_ is set before ensurePage, whose setCurrentIndex(current_) then shows the new page
  // when it is built.
  current_ = index;
  ensurePage(index);
  // Needed when the page already existed, since ensurePage then returns before touching the stack.
  stack_->setCurrentIndex(index);
}

bool OptionsSheet::selectPage(int index) {
  if (index < 0 || index >= kPageCount) return false;
  tabs_->setCurrentIndex(index);
  // The tab bar's signal runs onTabChosen synchronously, so a refused leave() leaves current_
  // unchanged and this returns false.
  return current_ == index;
}

void OptionsSheet::accept() {
  // OK closes the dialog only after the current page agrees to be left.
  if (!page(current_)->leave()) return;
  QDialog::accept();
}

void OptionsSheet::help() { openHelp(target_, page(current_)->helpTopic()); }

int runOptionsSheet(const OptionsTarget& target, SecuritySettings& viewerSecurity, QWidget* owner) {
  OptionsSheet sheet(target, viewerSecurity, owner);
  // Returns exec()'s result, Accepted or Rejected.
  return sheet.exec();
}

}  // namespace vellora::options
