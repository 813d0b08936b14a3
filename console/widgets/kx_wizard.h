#pragma once
// The console's wizards (imports, the mirror set-up): a dialog of pages on a stack with Back, Next
// and Close. Each page says what its Next button reads, when Next and Back are allowed and where
// they lead. While a step works (busy) the buttons are disabled and the dialog cannot be closed;
// the last step turns Close into OK.

#include <QDialog>
#include <functional>
#include <vector>

#include "console/widgets/refresh_enabled.h"

class QPushButton;
class QStackedWidget;

namespace kx {

struct KxWizardPage {
  QWidget* widget = nullptr;  // the wizard takes it over
  QString next_caption;       // empty: "Next >"
  std::function<bool()> can_next;  // empty: always
  std::function<bool()> can_back;  // empty: on every page but the first
  // The page Next leads to; -1 stays (the step failed or finished the work). Empty: the next page.
  std::function<int()> on_next;
  // The page Back leads to; empty: the previous page.
  std::function<int()> on_back;
  // When set: the caption of Next now, over next_caption.
  std::function<QString()> next_caption_now;
};

class KxWizard : public QDialog {
  Q_OBJECT

public:
  explicit KxWizard(QWidget* parent = nullptr);

  // Returns the page's index.
  int AddPage(KxWizardPage page);
  void GoTo(int index);
  int CurrentPage() const;

  void SetBusy(bool busy);
  bool Busy() const { return busy_; }
  // The work is done: Close reads OK and closes with Accepted.
  void FinishOk();
  // Back and Next keep following their pages' rules once the work is done (a wizard whose work
  // may run again); by default they stay disabled.
  void SetPagesAfterFinish(bool allowed) { pages_after_finish_ = allowed; }

  // Re-evaluates the buttons after the current event (pages call it from their own changes).
  RefreshEnabled* Refresher() const { return refresher_; }
  // The buttons' states now.
  void RefreshButtons();

  QPushButton* BackButton() const { return btnBack; }
  QPushButton* NextButton() const { return btnNext; }
  QPushButton* CloseButton() const { return btnClose; }

  void done(int result) override;

protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void Next();
  void Back();
  void Retranslate();

  QStackedWidget* pages_;
  QPushButton* btnBack;
  QPushButton* btnNext;
  QPushButton* btnClose;
  RefreshEnabled* refresher_;
  std::vector<KxWizardPage> page_rules_;
  bool busy_ = false;
  bool finished_ = false;
  bool pages_after_finish_ = false;
};

}  // namespace kx
