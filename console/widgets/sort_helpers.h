#pragma once
// How the console's lists sort and show sizes: texts by the user's locale (letter case counts),
// numbers, sizes and dates by value, folders before everything else.

#include <QSortFilterProxyModel>
#include <QString>
#include <QVariant>

namespace kx {

// Roles a list model gives its cells for sorting.
enum SortRoles : int {
  SortKeyRole = Qt::UserRole + 100,  // the value to sort by (text, number, QDateTime); else the display text
  IsFolderRole,                      // true: before every other row whatever the order
  ObjectIdRole,                      // the row's object's id (reselection after a refill)
};

// Below zero when a sorts before b: texts with the user's locale's collation, letter case
// counting; numbers (64-bit included) and date-times by value.
int CompareSortKeys(const QVariant& a, const QVariant& b);

// "0.## KB" of bytes / 1024 in the user's locale, without group separators.
QString SizeText(qint64 bytes);

// The sort proxy of every list page.
class SortProxy : public QSortFilterProxyModel {
  Q_OBJECT

public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

}  // namespace kx
