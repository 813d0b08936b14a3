#pragma once
// The console's message facade. Dialogs and commands show their warnings, notes, questions and
// task dialogs through CurrentUi(), so that tests can put a recorder in its place. Texts from
// outside (server answers, exception messages, names) are always shown as plain text.

#include <QString>
#include <QUrl>
#include <atomic>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "core/base/exceptions.h"

class QWidget;

namespace kx {

struct TaskDialogButton {
  QString caption;
  int result = 0;
  // The button runs on_keep_open and the dialog stays open (a "test" or "copy" button).
  bool keeps_open = false;
};

enum class TaskDialogIcon { None, Information, Warning };

struct TaskDialogRequest {
  QString title;        // empty: the application's title
  QString instruction;  // the main line
  QString content;
  std::vector<TaskDialogButton> buttons;
  QString expanded_text;  // an area the user can expand, empty for none
  QString link_caption;   // a link in that area
  QUrl link_url;
  bool expanded = false;  // the area shows when the dialog opens
  std::function<void(int result)> on_keep_open;
  TaskDialogIcon icon = TaskDialogIcon::None;
  int default_result = 0;  // the button that Enter presses; 0: the first
};

class Ui {
public:
  virtual ~Ui() = default;
  // A warning box with the application's title.
  virtual void warning(const QString& text) = 0;
  virtual void information(const QString& text) = 0;
  // A warning box with Yes and No; only Yes proceeds.
  virtual bool confirm(const QString& text) = 0;
  // The result of the button that closed it; 0 when closed otherwise.
  virtual int taskDialog(const TaskDialogRequest& request) = 0;
  // Hands a web address or a file to the desktop's program for it; false when none was found.
  virtual bool openUrl(const QUrl& url) = 0;
};

// The facade in use: message boxes over the active window unless a test replaced it.
Ui& CurrentUi();

// Opens a web address in the browser, a file in the program for its kind. Without one the user
// is told so, with the address or the file's path to open elsewhere.
void OpenUrl(const QUrl& url);
// Replaces the facade (nullptr: message boxes again). The caller keeps ownership.
void SetUi(Ui* ui);

// A tool tip that shows text as it is. Qt takes a tool tip that looks like markup for rich text
// (tags, pictures, links): text from outside goes through this before it becomes one.
QString PlainToolTip(const QString& text);

// Wraps an action's or button's slot: a silent abort (EAbort: a lost connection, a cancelled wait)
// shows nothing, any other exception one warning with its text. Nothing escapes into Qt's loop.
template <typename Slot>
auto guardedSlot(Slot slot) {
  return [slot = std::move(slot)](auto&&... args) mutable {
    try {
      slot(std::forward<decltype(args)>(args)...);
    } catch (const EAbort&) {
    } catch (const std::exception& error) {
      CurrentUi().warning(QString::fromStdString(error.what()));
    } catch (...) {
      CurrentUi().warning(QStringLiteral("Unknown error"));
    }
  };
}

// The wait window (console/base/wait_window.h), the entry points for every page. Long loops test
// g_ProgressCancelled between steps and end with a silent abort when it is set; the calls pair as
// ShowProgress, any number of UpdateProgress, CloseProgress in every case (ProgressScope).
// Clears the cancel flag, shows the window (made when none exists) and disables the main window.
void ShowProgress();
// The same, then the step text (unless empty) and "0 of maximum" (a moving bar for maximum <= 0).
void ShowProgress(const QString& caption, int maximum);
// Without a window: nothing. Off the GUI thread: queued to it. Else the step text (an empty text keeps the one shown), the bar
// (moving for maximum <= 0), one pass of the event queue; once cancelled, hides the window.
void UpdateProgress(const QString& text, int position, int maximum);
// The position against the maximum shown last.
void UpdateProgress(int position);
// Enables the main window again, frees the window, clears the cancel flag.
void CloseProgress();
// The window the wait window centres on and disables (the main window registers itself).
void SetProgressOwner(QWidget* main_window);
// Set by the wait window's Cancel; read by calls running off the GUI thread too.
extern std::atomic<bool> g_ProgressCancelled;

// Shows the wait window for its lifetime.
class ProgressScope {
public:
  ProgressScope(const QString& caption, int maximum) { ShowProgress(caption, maximum); }
  ~ProgressScope() { CloseProgress(); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
};

}  // namespace kx
