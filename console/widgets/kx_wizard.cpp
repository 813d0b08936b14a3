/*
 * Keeps a stack of widgets and a parallel vector of page rules, both addressed by the same index.
 * Button states are never stored: RefreshButtons derives them from the current page's rules and
 * the busy and finished flags, either at once or later through refresher_. Next and Back ask the
 * page for a target and hand it to GoTo, while the ways of closing the dialog meet in done.
 */
#include "console/widgets/kx_wizard.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "console/base/ui.h"

namespace kx {

KxWizard::KxWizard(QWidget* parent) : QDialog(parent) {
  pages_ = new QStackedWidget(this);
  pages_->setObjectName(QStringLiteral("Pages"));
  btnBack = new QPushButton(this);
  btnBack->setObjectName(QStringLiteral("btnBack"));
  btnNext = new QPushButton(this);
  btnNext->setObjectName(QStringLiteral("btnNext"));
  btnNext->setDefault(true);
  btnClose = new QPushButton(this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnBack);
  buttons->addWidget(btnNext);
  buttons->addSpacing(12);
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_, 1);
  layout->addLayout(buttons);
  refresher_ = new RefreshEnabled(this, [this] { RefreshButtons(); });
  connect(btnNext, &QPushButton::clicked, this, guardedSlot([this](bool) { Next(); }));
  connect(btnBack, &QPushButton::clicked, this, guardedSlot([this](bool) { Back(); }));
  connect(btnClose, &QPushButton::clicked, this, [this] { finished_ ? accept() : reject(); });
  connect(pages_, &QStackedWidget::currentChanged, refresher_, &RefreshEnabled::Arm);
  // The stack is still empty here, so CurrentPage() is -1 and Back and Next start disabled.
  Retranslate();
}

int KxWizard::AddPage(KxWizardPage page) {
  // Adding the first widget makes it current and emits currentChanged before its rules are in the
  // vector. That signal only arms the refresher; a direct RefreshButtons there would index past
  // the end.
  const int index = pages_->addWidget(page.widget);
  page_rules_.push_back(std::move(page));
  refresher_->Arm();
  return index;
}

void KxWizard::GoTo(int index) {
  if (index < 0 || index >= pages_->count()) return;
  pages_->setCurrentIndex(index);
  // Selecting the page already shown emits no currentChanged, so the buttons are brought up to
  // date here.
  RefreshButtons();
}

int KxWizard::CurrentPage() const { return pages_->currentIndex(); }

void KxWizard::SetBusy(bool busy) {
  busy_ = busy;
  RefreshButtons();
}

void KxWizard::FinishOk() {
  finished_ = true;
  Retranslate();
  RefreshButtons();
}

void KxWizard::RefreshButtons() {
  const int index = CurrentPage();
  const KxWizardPage* page = index >= 0 ? &page_rules_[static_cast<size_t>(index)] : nullptr;
  const bool can_back = page != nullptr && (page->can_back ? page->can_back() : index > 0);
  const bool can_next = page != nullptr && (page->can_next ? page->can_next() : true);
  const bool moving = !finished_ || pages_after_finish_;
  btnBack->setEnabled(!busy_ && moving && can_back);
  btnNext->setEnabled(!busy_ && moving && can_next);
  btnClose->setEnabled(!busy_);
  QString caption = page != nullptr && !page->next_caption.isEmpty() ? page->next_caption : tr("Next >");
  // Evaluated on each refresh and wins over next_caption, even when it returns an empty string.
  if (page != nullptr && page->next_caption_now) caption = page->next_caption_now();
  btnNext->setText(caption);
}

void KxWizard::Next() {
  const int index = CurrentPage();
  if (index < 0 || busy_) return;
  const KxWizardPage& page = page_rules_[static_cast<size_t>(index)];
  // Asked again because the button may lag behind the page's state until the next refresh.
  if (page.can_next && !page.can_next()) return;
  // On the last of three pages the default target is 3, which GoTo rejects, so the page stays.
  const int target = page.on_next ? page.on_next() : index + 1;
  if (target >= 0) GoTo(target);
  // Also needed when the page stays: on_next may have changed what the rules or the caption read.
  RefreshButtons();
}

void KxWizard::Back() {
  const int index = CurrentPage();
  if (index < 0 || busy_) return;
  const KxWizardPage& page = page_rules_[static_cast<size_t>(index)];
  const int target = page.on_back ? page.on_back() : index - 1;
  if (target >= 0) GoTo(target);
}

void KxWizard::done(int result) {
  if (busy_) return;  // a working step is never abandoned halfway
  QDialog::done(result);
}

void KxWizard::closeEvent(QCloseEvent* event) {
  if (busy_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void KxWizard::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QDialog::changeEvent(event);
}

void KxWizard::Retranslate() {
  btnBack->setText(tr("< Back"));
  btnClose->setText(finished_ ? tr("OK") : tr("Close"));
  RefreshButtons();
}

}  // namespace kx
