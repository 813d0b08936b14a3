/*
 * Shows a modal list of rights and marks with a painted tick those whose bit is set in the mask.
 * The constructor does the work in one pass: heading, one row for each entry of the rights table,
 * then minimum sizes measured from the filled list, so the rows have to exist before the sizes are
 * taken. The two public functions differ only in the flag that selects each row's text; both go
 * through one helper that keeps the dialog on the stack until it is closed.
 */
#include "console/widgets/effective_rights_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "console/base/console_utilities.h"
#include "console/widgets/rights_tables.h"

namespace kx {

namespace {

// Rounds to the nearest pixel: at a scale factor of 1.25, 16 becomes 20 and 4 becomes 5.
int RightsScaled(int pixels) { return static_cast<int>(std::lround(pixels * g_ScaleFactor)); }

QPixmap TickPixmap(int size) {
  QPixmap pixmap(size, size);
  // A new QPixmap has undefined content, so it is cleared before anything is painted on it.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor(0x2e, 0x8b, 0x3a));
  // Width and points are fractions of size, so the tick keeps its shape at each size; at 16 pixels
  // the line is about 2.3 wide.
  pen.setWidthF(size / 7.0);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  QPainterPath tick;
  tick.moveTo(size * 0.18, size * 0.55);
  tick.lineTo(size * 0.42, size * 0.78);
  tick.lineTo(size * 0.84, size * 0.24);
  painter.drawPath(tick);
  return pixmap;
}

}  // namespace

// Holds several painted sizes so that QIcon can pick a near one instead of scaling a single
// bitmap. QPixmap needs the application object to exist first.
QIcon GrantedIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48}) icon.addPixmap(TickPixmap(size));
  return icon;
}

EffectiveRightsDialog::EffectiveRightsDialog(QWidget* parent, bool entry_variant, const QString& principal_name,
                                             const QString& object_name, std::uint32_t rights)
    : QDialog(parent) {
  setObjectName(QStringLiteral("frmEffectiveRights"));
  setWindowTitle(tr("View effective rights"));
  auto* layout = new QVBoxLayout(this);
  heading_ = new QLabel(this);
  heading_->setObjectName(QStringLiteral("Label1"));
  heading_->setWordWrap(true);
  // Both names go into one arg call, which replaces them in a single pass; with chained calls a
  // principal name containing "%2" would be filled in as well.
  heading_->setText(tr("\"%1\" has been granted the following rights on the object \"%2\":")
                        .arg(principal_name, object_name));
  layout->addWidget(heading_);

  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("vtRights"));
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setHeaderLabels({tr("Policy"), tr("Setting")});
  const QIcon granted = GrantedIcon();
  const int icon = RightsScaled(16);
  list_->setIconSize(QSize(icon, icon));
  // Rows with and without the mark equally high.
  const int row_height = std::max(icon, list_->fontMetrics().height()) + RightsScaled(4);
  list_->clear();
  for (const EffectiveRightsRow& row : EffectiveRightsTable()) {
    auto* item = new QTreeWidgetItem(list_);  // owned by the list
    // Only the height counts here, as column 0 is stretched and ignores a width hint.
    item->setSizeHint(0, QSize(0, row_height));
    item->setText(0, entry_variant ? row.EntryText() : row.DatabaseText());
    if ((rights & row.bit) != 0) item->setIcon(1, granted);
    // Stored for granted and refused rights alike, so the result can be read from the item without
    // looking at its icon.
    item->setData(1, Qt::UserRole, (rights & row.bit) != 0);
  }
  // Must be off, or the last column would take the spare width meant for column 0.
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  // Room for all rows without scrolling: with rows of 20 pixels, sixteen of them need 320, plus
  // header, frame and a small reserve.
  list_->setMinimumHeight(row_height * list_->topLevelItemCount() + list_->header()->sizeHint().height() +
                          2 * list_->frameWidth() + RightsScaled(4));
  // A stretched column does not follow its contents, so the widest text is measured here to keep
  // it from being cut off.
  int text_width = 0;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    text_width = std::max(text_width, list_->fontMetrics().horizontalAdvance(list_->topLevelItem(i)->text(0)));
  }
  list_->setMinimumWidth(text_width + list_->fontMetrics().horizontalAdvance(tr("Setting")) + RightsScaled(56));
  layout->addWidget(list_, 1);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  resize(sizeHint());
}

namespace {

// Blocks until the dialog is closed. The result of exec is dropped because there is nothing to
// confirm.
void Show(QWidget* parent, bool entry_variant, const QString& principal_name, const QString& object_name,
          std::uint32_t rights) {
  EffectiveRightsDialog dialog(parent, entry_variant, principal_name, object_name, rights);
  dialog.exec();
}

}  // namespace

void ShowEffectiveRights(QWidget* parent, const QString& principal_name, const QString& object_name,
                         std::uint32_t rights) {
  Show(parent, false, principal_name, object_name, rights);
}

void ShowEffectiveEntryRights(QWidget* parent, const QString& principal_name, const QString& object_name,
                              std::uint32_t rights) {
  Show(parent, true, principal_name, object_name, rights);
}

}  // namespace kx
