#pragma once
// The console's icons: our own SVG drawings by index, the sizes of the image lists by the
// screen's density, and the white variant for the dark title bar.

#include <QByteArray>
#include <QIcon>
#include <QList>

namespace kx {

enum IconIndex : int {
  icoServer = 0,
  icoDatabases,
  icoPermissions,
  icoUsers,
  icoGroups,
  icoLog,
  icoNotifications,
  icoRefresh,
  icoCount
};

// Icons at fixed places of the list, beyond the ones above.
enum NumberedIcon : int {
  icoMenu = 36  // the pages' menu button: folds and unfolds the side menu
};

// The client security policies: a group of policies, the whole set, one policy.
enum PolicyIcon : int { icoPolicyGroup = 25, icoPolicyRoot = 65, icoPolicyItem = 70 };

// The drawing of an icon; empty for an unknown index.
QByteArray IconSvg(int index);
// Every index that has a drawing, in ascending order.
QList<int> IconIndices();

// Every direct child of the root named "path" or "polygon" (any case) gets fill="white", unless
// its fill is "none"; deeper elements and everything else stay as they are. Text that is not
// well-formed XML comes back unchanged.
QByteArray RecolorSVG(const QByteArray& svg);

struct ToolbarIconSizes {
  int small;
  int medium;
  int large;  // also the white list of the title bar
};
// To 120 pixels per inch 18/24/36, to 168 24/36/48, above 36/48/72.
ToolbarIconSizes IconSizesForPpi(int ppi);

// An icon drawn at the given size (white: recoloured first).
QIcon SvgIcon(int index, int size, bool white = false);

}  // namespace kx
