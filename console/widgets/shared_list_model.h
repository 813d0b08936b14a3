#pragma once
// The list pages' table model: rows are the cache's own objects (shared, so a reload of the
// cache never leaves a row dangling), columns are functions of an object. Each cell also gives
// its sort key, the first column whether the row is a folder, and every cell the object's id
// (for reselecting it after a refill).

#include <QAbstractTableModel>
#include <functional>
#include <memory>
#include <vector>

#include "console/widgets/sort_helpers.h"

namespace kx {

template <typename T>
class SharedListModel : public QAbstractTableModel {
public:
  struct Column {
    QString title;
    std::function<QVariant(const T&)> display;
    std::function<QVariant(const T&)> sort_key;  // empty: the display value
  };

  SharedListModel(std::vector<Column> columns, std::function<QString(const T&)> id,
                  std::function<bool(const T&)> is_folder = {}, QObject* parent = nullptr)
      : QAbstractTableModel(parent),
        columns_(std::move(columns)),
        id_(std::move(id)),
        is_folder_(std::move(is_folder)) {}

  // The rows, replaced whole (the page filters before it fills).
  void Reset(std::vector<std::shared_ptr<T>> items) {
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
  }
  void Clear() { Reset({}); }
  std::shared_ptr<T> At(int row) const {
    return row >= 0 && row < static_cast<int>(items_.size()) ? items_[static_cast<size_t>(row)] : nullptr;
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // Borrowed, not shared: a sort asks every row many times, and taking a share each time cost
    // more than the cell itself.
    const int row = index.row();
    const T* item = row >= 0 && row < static_cast<int>(items_.size()) ? items_[static_cast<size_t>(row)].get()
                                                                      : nullptr;
    if (item == nullptr || index.column() < 0 || index.column() >= columnCount()) return {};
    const Column& column = columns_[static_cast<size_t>(index.column())];
    switch (role) {
      case Qt::DisplayRole: return column.display(*item);
      case SortKeyRole: return column.sort_key ? column.sort_key(*item) : column.display(*item);
      case IsFolderRole: return is_folder_ ? is_folder_(*item) : false;
      case ObjectIdRole: return id_(*item);
      default: return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) {
      return {};
    }
    return columns_[static_cast<size_t>(section)].title;
  }

private:
  std::vector<Column> columns_;
  std::function<QString(const T&)> id_;
  std::function<bool(const T&)> is_folder_;
  std::vector<std::shared_ptr<T>> items_;
};

}  // namespace kx
