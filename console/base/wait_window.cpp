/*
 * Runs the one wait window of the program for operations that keep the GUI thread busy.
 * ShowProgress makes the window and disables the owner, UpdateProgress draws a step and lets
 * waiting events in so that a click on Cancel arrives, and CloseProgress undoes both. Cancelling
 * only sets g_ProgressCancelled; the operation has to test it and stop by itself. Only
 * UpdateProgress moves itself to the GUI thread, so showing and closing must be called there.
 */
#include "console/base/wait_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>
#include <memory>

#include "console/base/console_utilities.h"
#include "console/base/program_icon.h"
#include "console/base/ui.h"

namespace kx {

std::atomic<bool> g_ProgressCancelled = false;

namespace {

std::unique_ptr<TfrmProgress>& Window() {
  static std::unique_ptr<TfrmProgress> window;
  return window;
}

// A QPointer turns null when its widget is destroyed, so a main window that is gone is not touched
// later.
QPointer<QWidget>& Owner() {
  static QPointer<QWidget> owner;
  return owner;
}

// The window that ShowProgress disabled.
QPointer<QWidget>& Disabled() {
  static QPointer<QWidget> disabled;
  return disabled;
}

// The window the wait window stands over: the registered main window, else the active window.
QWidget* MainWindow() {
  if (Owner()) return Owner();
  return QApplication::activeWindow();
}

// Sizes the window first, since its centre depends on the size. Over a window of 1000 by 800 at
// (0, 0), a frame of 300 by 100 goes to about (350, 350). Without a window to stand over, the
// screen's free area counts.
void CentreOn(QWidget* window, const QWidget* over) {
  window->adjustSize();
  QRect area = over != nullptr ? over->frameGeometry() : QRect();
  if (area.isEmpty() && window->screen() != nullptr) area = window->screen()->availableGeometry();
  QRect frame = window->frameGeometry();
  frame.moveCenter(area.center());
  window->move(frame.topLeft());
}

}  // namespace

TfrmProgress::TfrmProgress() {
  setObjectName(QStringLiteral("frmProgress"));
  setWindowIcon(MainIcon());
  // Asks for a title bar without a close button; a close request that comes anyway ends in
  // closeEvent.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont large = Label1->font();
  large.setPointSizeF(large.pointSizeF() * 1.5);
  large.setBold(true);
  Label1->setFont(large);
  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setMinimumWidth(static_cast<int>(std::lround(320 * g_ScaleFactor)));
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setTextVisible(false);
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  const int icon = static_cast<int>(std::lround(32 * g_ScaleFactor));
  Image1->setPixmap(MainIconPixmap(icon));
  Image1->setFixedSize(icon, icon);
  btnCancel = new QPushButton(this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  // Otherwise Enter could press Cancel, as a dialog makes its push buttons auto-default.
  btnCancel->setAutoDefault(false);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmProgress::Cancel);

  auto* texts = new QVBoxLayout;
  texts->addWidget(Label1);
  texts->addWidget(Label2);
  texts->addWidget(ProgressBar1);
  auto* top = new QHBoxLayout;
  top->addWidget(Image1, 0, Qt::AlignTop);
  top->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  Label2->setText(tr("Please wait..."));
  SetRange(0, 0);
  Retranslate();
}

void TfrmProgress::SetRange(int position, int maximum) {
  maximum_ = maximum;
  if (maximum <= 0) {
    ProgressBar1->setRange(0, 0);  // Qt's moving bar
  } else {
    // The range comes first because setValue ignores a value outside the current one: going from
    // maximum 10 to 100, position 50 would be lost.
    ProgressBar1->setRange(0, maximum);
    ProgressBar1->setValue(position);
  }
}

// Label2 is left out because it holds the caller's step text.
void TfrmProgress::Retranslate() {
  const QString title = QApplication::applicationDisplayName();
  setWindowTitle(title);
  Label1->setText(title);
  btnCancel->setText(tr("Cancel"));
}

void TfrmProgress::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QDialog::changeEvent(event);
}

// Escape lands here. Not calling the base method keeps the dialog open and turns the key into a
// cancel request.
void TfrmProgress::reject() { Cancel(); }

void TfrmProgress::closeEvent(QCloseEvent* event) {
  event->ignore();
  Cancel();
}

void TfrmProgress::Cancel() {
  // The running operation sees the flag at its next check; the window stays until then.
  g_ProgressCancelled = true;
  QCoreApplication::processEvents();
}

TfrmProgress* ProgressWindow() { return Window().get(); }

void SetProgressOwner(QWidget* main_window) { Owner() = main_window; }

void ShowProgress() {
  g_ProgressCancelled = false;
  auto& window = Window();
  // Taken before the wait window shows, because without a registered main window the wait window
  // itself could become the active one.
  QWidget* owner = MainWindow();
  const bool made = !window;
  if (made) window = std::make_unique<TfrmProgress>();
  window->show();
  // Centred once it is shown, when its frame is known.
  if (made) CentreOn(window.get(), owner);
  window->raise();
  // Modal to the user, while the caller's loop keeps running on this thread.
  if (owner != nullptr && owner != window.get()) {
    owner->setEnabled(false);
    Disabled() = owner;
  }
}

// The window exists only after the first call, so the lines that use it must follow.
void ShowProgress(const QString& caption, int maximum) {
  ShowProgress();
  if (!caption.isEmpty()) Window()->Label2->setText(caption);
  Window()->SetRange(0, maximum);
}

// A call running off the GUI thread (OffThread) reports through the GUI thread's queue.
namespace {
bool OffGuiThread() { return QThread::currentThread() != QCoreApplication::instance()->thread(); }
}  // namespace

void UpdateProgress(const QString& text, int position, int maximum) {
  if (OffGuiThread()) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [text, position, maximum] { UpdateProgress(text, position, maximum); },
        Qt::QueuedConnection);
    return;
  }
  TfrmProgress* window = Window().get();
  // A queued update can arrive after CloseProgress has freed the window.
  if (window == nullptr) return;
  try {
    if (!text.isEmpty()) window->Label2->setText(text);
    window->SetRange(position, maximum);
    window->repaint();
    // Delivers a waiting click on Cancel, so the flag is tested after it.
    QCoreApplication::processEvents();
    if (g_ProgressCancelled) window->hide();  // the main window stays disabled until CloseProgress
  } catch (...) {
    // The wait window never disturbs the operation it shows.
  }
}

void UpdateProgress(int position) {
  if (OffGuiThread()) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [position] { UpdateProgress(position); },
                              Qt::QueuedConnection);
    return;
  }
  // Window() is looked at only on the GUI thread, hence the thread test above. The empty text
  // keeps the step shown.
  if (Window()) UpdateProgress(QString(), position, Window()->Maximum());
}

// Enables both the window that was disabled and the registered owner, which may have changed in
// between. This comes before hiding, so that the main window can become active again. Calls are
// not counted: with nested operations the first close ends the window for all.
void CloseProgress() {
  for (QWidget* window : {Disabled().data(), Owner().data()}) {
    if (window != nullptr) window->setEnabled(true);
  }
  Disabled() = nullptr;
  if (auto& window = Window()) {
    window->hide();
    window.reset();
  }
  g_ProgressCancelled = false;
}

}  // namespace kx
