/*
 * Orders list cells by kind and writes byte counts as kilobytes in the current locale.
 * SortProxy::lessThan settles folders first, then takes each side's sort key, or its display value
 * where there is none, and passes both to CompareSortKeys. Numbers and date-times are compared by
 * value there, and other pairs, mixed kinds included, as collated text.
 */
#include "console/widgets/sort_helpers.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <optional>

namespace kx {

namespace {

// The collator of the user's current locale, letter case counting. Made once per thread and
// locale: making one per comparison cost more than the comparisons of a large list's sort.
const QCollator& TextCollator() {
  thread_local std::optional<QCollator> collator;
  thread_local QLocale made_for;
  const QLocale current;
  // A default-constructed QLocale is the present default, so a change of it is noticed at the next
  // comparison and the collator is rebuilt.
  if (!collator || !(current == made_for)) {
    made_for = current;
    collator.emplace(current);
    collator->setCaseSensitivity(Qt::CaseSensitive);
  }
  return *collator;
}

}  // namespace

int CompareSortKeys(const QVariant& a, const QVariant& b) {
  const auto numeric = [](const QVariant& value) {
    switch (value.typeId()) {
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::ULongLong:
      case QMetaType::Double:
      case QMetaType::Long:
      case QMetaType::ULong: return true;
      default: return false;
    }
  };
  if (numeric(a) && numeric(b)) {
    // One double turns both sides into doubles. Two integers stay 64-bit, because a double holds
    // whole numbers exactly only up to 2^53.
    if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double) {
      const double x = a.toDouble();
      const double y = b.toDouble();
      return x < y ? -1 : x > y ? 1 : 0;
    }
    const qlonglong x = a.toLongLong();
    const qlonglong y = b.toLongLong();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime) {
    const QDateTime x = a.toDateTime();
    const QDateTime y = b.toDateTime();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  return TextCollator().compare(a.toString(), b.toString());
}

QString SizeText(qint64 bytes) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  QString number = locale.toString(static_cast<double>(bytes) / 1024.0, 'f', 2);
  // "0.##": no trailing zeros, and no separator without digits after it.
  const QString point = locale.decimalPoint();
  // "1.50" becomes "1.5"; "0.00" loses its zeros down to "0." and then the point. The test for a
  // point keeps the zeros of a whole number.
  if (number.contains(point)) {
    while (number.endsWith(QLatin1Char('0'))) number.chop(1);
    if (number.endsWith(point)) number.chop(point.size());
  }
  return number + QStringLiteral(" KB");
}

bool SortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const bool left_folder = left.data(IsFolderRole).toBool();
  const bool right_folder = right.data(IsFolderRole).toBool();
  // For a descending sort the base class calls lessThan with the sides swapped, so the answer is
  // turned round to keep folders on top.
  if (left_folder != right_folder) {
    // Folders first in either order.
    return sortOrder() == Qt::AscendingOrder ? left_folder : right_folder;
  }
  QVariant a = left.data(SortKeyRole);
  QVariant b = right.data(SortKeyRole);
  if (!a.isValid()) a = left.data(Qt::DisplayRole);
  if (!b.isValid()) b = right.data(Qt::DisplayRole);
  return CompareSortKeys(a, b) < 0;
}

}  // namespace kx
