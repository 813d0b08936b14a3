#pragma once
// A database's outline as a check-box tree: folders and entries with their name, kind, user name
// and URL (plus columns the caller adds), folders first. A search text keeps the items whose
// name, user name or URL contains it; a folder that does not match is left out with everything
// in it. Checking a folder unchecks and blocks what lies below it.
//
// The rights views use the same tree without check boxes, with columns that are asked on every
// paint (live), so that the rights shown follow the caller's state: after a change the caller
// calls RefreshColumns.

#include <cstdint>
#include <functional>
#include <vector>

#include "console/widgets/check_tree_model.h"

namespace kx {

class TInfo2Item;
class TInfo2Items;

class EntryTreeModel : public CheckTreeModel {
  Q_OBJECT

public:
  struct ExtraColumn {
    QString title;
    std::function<QVariant(const TInfo2Item&)> value;
    // The value to sort by when it is not the shown one.
    std::function<QVariant(const TInfo2Item&)> sort_key = {};
    // Asked on every paint instead of once when the tree is built.
    bool live = false;
  };
  using RightsOf = std::function<std::uint32_t(const TInfo2Item&)>;
  // Font, colour and the like of a whole row (Qt::FontRole, Qt::ForegroundRole ...); an invalid
  // value leaves the tree's own.
  using RowStyle = std::function<QVariant(const TInfo2Item&, int role)>;

  explicit EntryTreeModel(std::vector<ExtraColumn> extra = {}, QObject* parent = nullptr);

  // "Rights": the item's rights as letters (RightsToLetters), sorted by the mask as a number.
  static ExtraColumn RightsColumn(RightsOf rights);
  // The permissions page's 16 tick columns, in the permission matrix's order: a tick where the
  // item's rights hold the column's right. Only the rights an entry can carry are ticked; the
  // database-wide ones (auto-complete to synchronize) stay empty on entries and folders.
  static std::vector<ExtraColumn> RightsTickColumns(RightsOf rights);

  // Without check boxes (the rights views); the default has them.
  void SetCheckable(bool checkable);
  void SetRowStyle(RowStyle style) { row_style_ = std::move(style); }
  // Repaints every row's live columns and style.
  void RefreshColumns();

  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Rebuilds the tree from the outline's root collection (nullptr: empty); the items stay the
  // caller's and must outlive the next Build.
  void Build(const TInfo2Items* root, const QString& search);
  // The same below one top row of the caller's (the database itself: no item, a folder's place).
  void BuildUnderTop(std::vector<QVariant> top_cells, const QIcon& top_icon, const TInfo2Items* root);
  // The item a row stands for.
  static const TInfo2Item* ItemOf(const Node& node);

private:
  void AddItems(Node* parent, const TInfo2Items& items, const QString& search);

  const ExtraColumn* ExtraAt(int column) const;

  std::vector<ExtraColumn> extra_;
  bool checkable_ = true;
  RowStyle row_style_;
};

}  // namespace kx
