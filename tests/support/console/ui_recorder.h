#pragma once
// The message facade's double: records what the console would have shown and answers questions
// from a script.

#include <QStringList>
#include <deque>

#include "console/base/ui.h"

namespace kx::test {

class UiRecorder final : public Ui {
public:
  UiRecorder() { SetUi(this); }
  ~UiRecorder() override { SetUi(nullptr); }

  void warning(const QString& text) override { warnings << text; }
  void information(const QString& text) override { informations << text; }
  bool confirm(const QString& text) override {
    confirmations << text;
    if (confirm_answers.empty()) return false;
    const bool answer = confirm_answers.front();
    confirm_answers.pop_front();
    return answer;
  }
  int taskDialog(const TaskDialogRequest& request) override {
    task_dialogs << request.instruction;
    if (task_answers.empty()) return 0;
    const int answer = task_answers.front();
    task_answers.pop_front();
    return answer;
  }
  void openUrl(const QUrl& url) override { opened_urls << url.toString(); }

  QStringList warnings, informations, confirmations, task_dialogs, opened_urls;
  std::deque<bool> confirm_answers;  // none left: No
  std::deque<int> task_answers;      // none left: closed (0)
};

}  // namespace kx::test
