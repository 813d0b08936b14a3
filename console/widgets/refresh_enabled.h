#pragma once
// Keeps a form's enabled states current: every change of a watched control re-arms one
// zero-delay single-shot timer, and when it fires the form's refresh runs once, after the
// change and whatever else the same event caused. No periodic timer.

#include <QObject>
#include <QTimer>
#include <functional>

class QWidget;

namespace kx {

class RefreshEnabled : public QObject {
  Q_OBJECT

public:
  // refresh: the form's refreshEnabled(); the object lives as a child of form.
  RefreshEnabled(QWidget* form, std::function<void()> refresh);

  // Watches the change signals of control: buttons (toggled), spin boxes, combo boxes, line and
  // text edits, date edits, item views (their selection and model changes).
  void Watch(QWidget* control);
  // Watches every control below the form.
  void WatchChildren();
  // Re-arms the timer (for changes no watched signal reports).
  void Arm() { timer_.start(); }
  // Runs the refresh now when it is due.
  void Flush();

private:
  QWidget* form_;
  std::function<void()> refresh_;
  QTimer timer_;
};

}  // namespace kx
