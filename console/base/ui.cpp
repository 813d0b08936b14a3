/*
 * Shows messages, questions and task dialogs with Qt widgets and hands addresses to the desktop.
 * Callers go through CurrentUi, which gives the object set by SetUi or, without one, a WidgetsUi
 * made on first use. OpenUrl and the links in task dialogs take the same way, so a replacement
 * receives both the request to open and the warning when that fails. The box and dialog calls of
 * WidgetsUi block in exec until the user answers.
 */
#include "console/base/ui.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace kx {

namespace {

QString Title(const QString& title) {
  return title.isEmpty() ? QApplication::applicationDisplayName() : title;
}

// Fixes the format because a QLabel otherwise guesses it, and a text such as "<b>x</b>" would lose
// its tags. The parent owns the label.
QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// Message boxes over the active window.
class WidgetsUi final : public Ui {
public:
  void warning(const QString& text) override { Box(QMessageBox::Warning, text, QMessageBox::Ok); }
  void information(const QString& text) override { Box(QMessageBox::Information, text, QMessageBox::Ok); }
  // Escape or closing the box counts as No, since No is the box's reject button.
  bool confirm(const QString& text) override {
    return Box(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  }

  // Builds the dialog on the stack from the request. The widgets are its children and the inner
  // layouts are adopted by addLayout, so all of them go when the method returns.
  int taskDialog(const TaskDialogRequest& request) override {
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName("TaskDialog");
    dialog.setWindowTitle(Title(request.title));
    // Wide enough that a short text does not wrap into a narrow column.
    dialog.setMinimumWidth(420);
    auto* layout = new QVBoxLayout(&dialog);
    auto* head = new QHBoxLayout;
    if (request.icon != TaskDialogIcon::None) {
      auto* icon = new QLabel(&dialog);
      icon->setObjectName("lbIcon");
      const int size = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
      icon->setPixmap(dialog.style()
                          ->standardIcon(request.icon == TaskDialogIcon::Warning ? QStyle::SP_MessageBoxWarning
                                                                                 : QStyle::SP_MessageBoxInformation,
                                         nullptr, &dialog)
                          .pixmap(size, size));
      head->addWidget(icon, 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    head->addLayout(texts, 1);
    layout->addLayout(head);
    QLabel* instruction = PlainLabel(request.instruction, &dialog);
    QFont bold = instruction->font();
    bold.setBold(true);
    instruction->setFont(bold);
    texts->addWidget(instruction);
    if (!request.content.isEmpty()) texts->addWidget(PlainLabel(request.content, &dialog));
    // A text or a valid link alone is enough to get the expandable area; a link caption without a
    // valid address shows nothing.
    if (!request.expanded_text.isEmpty() || request.link_url.isValid()) {
      auto* toggle = new QToolButton(&dialog);
      toggle->setObjectName("btDetails");
      toggle->setText(QApplication::translate("kx::Ui", "Details"));
      toggle->setCheckable(true);
      toggle->setArrowType(Qt::RightArrow);
      toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      auto* area = new QWidget(&dialog);
      area->setObjectName("expandedArea");
      auto* area_layout = new QVBoxLayout(area);
      area_layout->setContentsMargins(0, 0, 0, 0);
      if (!request.expanded_text.isEmpty()) area_layout->addWidget(PlainLabel(request.expanded_text, area));
      if (request.link_url.isValid()) {
        auto* link = new QLabel(area);
        link->setObjectName("lbLink");
        link->setTextFormat(Qt::RichText);
        // Both parts go into one arg call. With two chained calls, an encoded "%2F" in the address
        // would be taken for the place of the caption. Escaping keeps quotes, "&" and "<" from
        // ending the attribute or starting a tag.
        link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                          .arg(request.link_url.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                               (request.link_caption.isEmpty() ? request.link_url.toString() : request.link_caption)
                                   .toHtmlEscaped()));
        QObject::connect(link, &QLabel::linkActivated, [](const QString& url) { OpenUrl(QUrl(url)); });
        area_layout->addWidget(link);
      }
      area->setVisible(false);
      QObject::connect(toggle, &QToolButton::toggled, area, [toggle, area](bool expanded) {
        toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        area->setVisible(expanded);
      });
      // Must follow the connect: checking the button emits toggled, which opens the area and turns
      // the arrow. Setting false on a new button emits nothing, which is why the area is hidden
      // explicitly above.
      toggle->setChecked(request.expanded);
      layout->addWidget(toggle);
      layout->addWidget(area);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (const TaskDialogButton& request_button : request.buttons) {
      auto* button = new QPushButton(request_button.caption, &dialog);
      button->setObjectName(QStringLiteral("btResult%1").arg(request_button.result));
      // Since 0 means no choice, a button whose own result is 0 cannot be made the default here.
      if (request.default_result != 0 && request_button.result == request.default_result) button->setDefault(true);
      const int result = request_button.result;
      if (request_button.keeps_open) {
        const auto on_keep_open = request.on_keep_open;
        // An exception from the callback becomes a warning and the dialog stays open. The
        // wrapper's call operator is mutable, so the lambda holding it must be mutable too.
        auto keep_open = guardedSlot([on_keep_open, result] {
          if (on_keep_open) on_keep_open(result);
        });
        QObject::connect(button, &QPushButton::clicked, &dialog, [keep_open]() mutable { keep_open(); });
      } else {
        // done ends exec with the button's number. The reference to dialog holds because the
        // button is its child and does not outlive it.
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, result] { dialog.done(result); });
      }
      buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    const int result = dialog.exec();
    // Closing by Escape gives Rejected, reported as 0, so a button needs a result other than 0 to
    // be told apart from that.
    return result == QDialog::Rejected ? 0 : result;
  }

  bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

private:
  static int Box(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, Title(QString()), text, buttons, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    // With No as the default, a hasty Enter does not confirm.
    if (buttons.testFlag(QMessageBox::No)) box.setDefaultButton(QMessageBox::No);
    return box.exec();
  }
};

// Not owned; null selects the message boxes.
Ui* g_Ui = nullptr;

}  // namespace

QString PlainToolTip(const QString& text) {
  // Only a text that Qt would take for markup changes: escaped, its blanks and lines kept as a
  // plain tool tip shows them.
  if (!Qt::mightBeRichText(text)) return text;
  return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

Ui& CurrentUi() {
  static WidgetsUi widgets_ui;
  return g_Ui != nullptr ? *g_Ui : widgets_ui;
}

// The object must outlive its use here: call this with nullptr, or another object, before
// destroying it.
void SetUi(Ui* ui) { g_Ui = ui; }

void OpenUrl(const QUrl& url) {
  if (CurrentUi().openUrl(url)) return;
  CurrentUi().warning(url.isLocalFile()
                          ? QApplication::translate("kx::Ui", "No program to open the file was found. The file is:\n%1")
                                .arg(QDir::toNativeSeparators(url.toLocalFile()))
                          : QApplication::translate("kx::Ui", "No web browser to open the page was found. Its address "
                                                              "is:\n%1")
                                .arg(url.toString()));
}

}  // namespace kx
