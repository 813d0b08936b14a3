#pragma once
// The message facade's double: records what the console would have shown and answers questions
// from a script.

#include <QStringList>
#include <algorithm>
#include <deque>
#include <vector>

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
  // An answer that is a button keeping the dialog open runs the dialog's handler, and the next
  // answer is taken, as a user would click on.
  int taskDialog(const TaskDialogRequest& request) override {
    task_dialogs << request.instruction;
    task_requests.push_back(request);
    for (;;) {
      if (task_answers.empty()) return 0;
      const int answer = task_answers.front();
      task_answers.pop_front();
      const auto keeps_open = std::find_if(request.buttons.begin(), request.buttons.end(),
                                           [answer](const TaskDialogButton& b) { return b.result == answer; });
      if (keeps_open == request.buttons.end() || !keeps_open->keeps_open) return answer;
      if (request.on_keep_open) request.on_keep_open(answer);
    }
  }
  bool openUrl(const QUrl& url) override {
    opened_urls << url.toString();
    return opens_urls;
  }

  QStringList warnings, informations, confirmations, task_dialogs, opened_urls;
  std::vector<TaskDialogRequest> task_requests;  // every task dialog asked for, in order
  std::deque<bool> confirm_answers;  // none left: No
  std::deque<int> task_answers;      // none left: closed (0)
  bool opens_urls = true;            // false: as a desktop without a browser
};

}  // namespace kx::test
