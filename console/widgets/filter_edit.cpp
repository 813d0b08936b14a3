/*
 * Routes each text change through TextEdited, which redraws the trailing button and restarts
 * Timer1; the timeout and a click on the button both end in Flush. Flush is the one place that
 * replaces search_term_ and emits filterChanged, so listeners hear of a term once however it came
 * into effect.
 */
#include "console/widgets/filter_edit.h"

#include <QAction>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>

namespace kx {

namespace {

// Drawn, not taken from the platform theme, so that both look alike everywhere.
QIcon SearchIcon(bool clear) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x55, 0x55, 0x55), 3, Qt::SolidLine, Qt::RoundCap));
  if (clear) {
    painter.drawLine(9, 9, 23, 23);
    painter.drawLine(23, 9, 9, 23);
  } else {
    painter.drawEllipse(QRectF(6, 6, 14, 14));
    painter.drawLine(18, 18, 26, 26);
  }
  painter.end();
  return QIcon(pixmap);
}

}  // namespace

FilterEdit::FilterEdit(QWidget* parent, int delay_ms) : QLineEdit(parent) {
  setObjectName(QStringLiteral("edtSearch"));
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setSingleShot(true);
  Timer1->setInterval(delay_ms);
  connect(Timer1, &QTimer::timeout, this, &FilterEdit::Flush);
  btnRight = addAction(SearchIcon(false), QLineEdit::TrailingPosition);
  btnRight->setObjectName(QStringLiteral("btnRight"));
  connect(btnRight, &QAction::triggered, this, [this] {
    if (text().isEmpty()) return;
    // clear() emits textChanged, which starts the timer again; the Flush that follows stops it, so
    // no late second run is left over.
    clear();
    Flush();
  });
  connect(this, &QLineEdit::textChanged, this, &FilterEdit::TextEdited);
  setPlaceholderText(tr("Filter"));
}

void FilterEdit::TextEdited() {
  UpdateButton();
  Timer1->start();
}

void FilterEdit::UpdateButton() {
  const bool clear = !text().isEmpty();
  btnRight->setIcon(SearchIcon(clear));
  // The same state in readable form, since an icon cannot easily be compared.
  btnRight->setProperty("clears", clear);
}

void FilterEdit::Flush() {
  Timer1->stop();
  const QString term = text().trimmed();
  if (term == search_term_) return;
  // Stored before the signal goes out, so a slot that calls SearchTerm() or Flush() already meets
  // the new term.
  search_term_ = term;
  emit filterChanged(search_term_);
}

void FilterEdit::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) setPlaceholderText(tr("Filter"));
  QLineEdit::changeEvent(event);
}

}  // namespace kx
