/*
 * Draws a checkable button as a rounded track with a round thumb, in colours taken from the
 * palette. The constructor fixes the thumb's width in scaled pixels, sizeHint derives the track
 * from it, and paintEvent places the thumb by the checked state. Toggling by mouse and keyboard is
 * left to QAbstractButton.
 */
#include "console/widgets/toggle_switch.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "console/base/console_utilities.h"

namespace kx {

// The scale factor is read once, here, so a later change does not resize an existing switch. 16 at
// a factor of 1.5 gives 24, and the lower bound of 1 keeps a tiny product from rounding to 0.
ToggleSwitch::ToggleSwitch(QWidget* parent, int thumb_width96)
    : QAbstractButton(parent),
      thumb_width_(std::max(1, static_cast<int>(std::lround(thumb_width96 * g_ScaleFactor)))) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

QSize ToggleSwitch::sizeHint() const { return {thumb_width_ * 2 + 4, thumb_width_ + 4}; }

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The inset leaves room for the outline and for the focus line, which runs half a pixel further
  // out.
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const qreal radius = track.height() / 2;
  const QPalette& colors = palette();
  const QColor on = isEnabled() ? colors.color(QPalette::Highlight) : colors.color(QPalette::Disabled, QPalette::Mid);
  painter.setPen(QPen(isChecked() ? on : colors.color(QPalette::Mid), 1));
  painter.setBrush(isChecked() ? on : colors.color(QPalette::Base));
  painter.drawRoundedRect(track, radius, radius);
  // Capped by the track's height less 2 pixels above and below, so the thumb stays inside a switch
  // laid out lower than its hint.
  const qreal size = std::min<qreal>(thumb_width_, track.height() - 4);
  const qreal left = isChecked() ? track.right() - 2 - size : track.left() + 2;
  const QRectF thumb(left, track.center().y() - size / 2, size, size);
  painter.setPen(Qt::NoPen);
  painter.setBrush(isChecked() ? colors.color(QPalette::HighlightedText) : colors.color(QPalette::Mid));
  painter.drawEllipse(thumb);
  if (hasFocus()) {
    painter.setPen(QPen(colors.color(QPalette::Highlight), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
  }
}

}  // namespace kx
