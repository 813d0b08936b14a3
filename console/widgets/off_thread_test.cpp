#include "console/widgets/off_thread.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "console/base/ui.h"
#include "console/base/wait_window.h"
#include "core/base/exceptions.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// A gate the worker waits at until the GUI thread opens it.
class Gate {
public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Runs check on the GUI thread at every turn of its event loop until it returns true.
void OnGuiLoopUntil(QObject* context, std::function<bool()> check) {
  auto* timer = new QTimer(context);
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, check = std::move(check)] {
    if (check()) timer->deleteLater();
  });
  timer->start();
}

}  // namespace

class OffThreadTest : public QObject {
  Q_OBJECT

private slots:
  void cleanup() { CloseProgress(); }

  // The worker blocks until an event of the GUI loop opens its gate: the call can only return if
  // the loop kept running; the progress text it sends arrives in the wait window on the way.
  void TheGuiLoopRunsAndProgressArrivesWhileTheCallBlocks() {
    QObject context;
    Gate gate;
    QString shown_before_release;
    OnGuiLoopUntil(&context, [&] {
      TfrmProgress* window = ProgressWindow();
      if (window == nullptr || window->Label2->text() != "Step two") return false;
      shown_before_release = window->Label2->text();
      gate.Open();
      return true;
    });
    bool ran_on_other_thread = false;
    const std::thread::id gui = std::this_thread::get_id();
    OffThread::Run(
        [&] {
          ran_on_other_thread = std::this_thread::get_id() != gui;
          UpdateProgress("Step two", 0, 0);
          gate.Wait();
        },
        "Asking the directory...");
    QVERIFY(ran_on_other_thread);
    QCOMPARE(shown_before_release, QString("Step two"));
    QVERIFY(ProgressWindow() == nullptr);
  }

  void TheCallsExceptionIsRaisedOnTheGuiThreadAndTheWindowCloses() {
    QWidget main;
    SetProgressOwner(&main);
    try {
      OffThread::Run([] { throw EKXException("The directory refused the query"); }, "Asking...");
      QFAIL("no exception");
    } catch (const EKXException& error) {
      QCOMPARE(QString(error.what()), QString("The directory refused the query"));
    }
    QVERIFY(ProgressWindow() == nullptr);
    QVERIFY(main.isEnabled());
    SetProgressOwner(nullptr);
  }

  // The wait window's Cancel reaches the call, which ends with a silent abort.
  void CancelReachesTheCall() {
    QObject context;
    OnGuiLoopUntil(&context, [] {
      if (ProgressWindow() == nullptr) return false;
      QTest::mouseClick(ProgressWindow()->btnCancel, Qt::LeftButton);
      return true;
    });
    QVERIFY_THROWS_EXCEPTION(EAbort, OffThread::Run(
                                         [] {
                                           while (!g_ProgressCancelled) std::this_thread::yield();
                                           throw EAbort();
                                         },
                                         "Sending..."));
  }

  // A silent call shows no window; a window the caller opened stays up for the caller to close.
  void SilentCallsShowNoWindowAndACallersWindowStays() {
    QObject context;
    Gate gate;
    bool window_during_call = true;
    OnGuiLoopUntil(&context, [&] {
      window_during_call = ProgressWindow() != nullptr;
      gate.Open();
      return true;
    });
    OffThread::Run([&] { gate.Wait(); }, "Hidden", true);
    QVERIFY(!window_during_call);
    ShowProgress("Importing", 0);
    OffThread::Run([] {}, "Reading the directory...");
    QVERIFY(ProgressWindow() != nullptr);
  }
};

KX_QTEST(OffThreadTest);

}  // namespace kx

#include "off_thread_test.moc"
