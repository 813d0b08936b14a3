#pragma once
// A database's outline as a check-box tree: folders and entries with their name, kind, user name
// and URL (plus columns the caller adds), folders first. A search text keeps the items whose
// name, user name or URL contains it; a folder that does not match is left out with everything
// in it. Checking a folder unchecks and blocks what lies below it.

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
  };

  explicit EntryTreeModel(std::vector<ExtraColumn> extra = {}, QObject* parent = nullptr);

  // Rebuilds the tree from the outline's root collection (nullptr: empty); the items stay the
  // caller's and must outlive the next Build.
  void Build(const TInfo2Items* root, const QString& search);
  // The item a row stands for.
  static const TInfo2Item* ItemOf(const Node& node);

private:
  void AddItems(Node* parent, const TInfo2Items& items, const QString& search);

  std::vector<ExtraColumn> extra_;
};

}  // namespace kx
