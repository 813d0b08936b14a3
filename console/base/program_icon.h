#pragma once
// The program's main icon, drawn from our own SVG picture at any size.

#include <QIcon>
#include <QPixmap>

namespace kx {

// The icon at size x size pixels, on a transparent background.
QPixmap MainIconPixmap(int size);
// The icon for window frames, with the usual sizes.
QIcon MainIcon();

}  // namespace kx
