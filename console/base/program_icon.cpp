/*
 * Renders the built-in SVG drawing into pixmaps and collects several sizes in one icon.
 */
#include "console/base/program_icon.h"

#include <QPainter>
#include <QSvgRenderer>

namespace kx {

namespace {

// A shield with a key hole: the console's own drawing.
constexpr char kMainIconSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">
<path d="M32 3 L56 12 V30 C56 45 46 56 32 61 C18 56 8 45 8 30 V12 Z" fill="#1f5f99"/>
<path d="M32 8 L51 15 V30 C51 42 43 51 32 56 C21 51 13 42 13 30 V15 Z" fill="#2f86c8"/>
<circle cx="32" cy="26" r="8" fill="#ffffff"/>
<path d="M28.5 31 H35.5 L37.5 46 H26.5 Z" fill="#ffffff"/>
</svg>)";

}  // namespace

QPixmap MainIconPixmap(int size) {
  QPixmap pixmap(size, size);
  // A new pixmap has undefined content, and the drawing does not cover its corners.
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer{QByteArray(kMainIconSvg)};
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

QIcon MainIcon() {
  QIcon icon;
  // Each size is rendered from the vector drawing, so small icons are not scaled down from a large
  // bitmap.
  for (const int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(MainIconPixmap(size));
  return icon;
}

}  // namespace kx
