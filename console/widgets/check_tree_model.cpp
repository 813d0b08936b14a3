/*
 * Keeps a tree of checkable rows and serves it to Qt views. The tree owns its nodes from the roots
 * down, and a model index carries a plain pointer to its node, so indexes and Node pointers last
 * only until the next BeginBuild or Clear. A view's check arrives through setData and goes to
 * Click, which applies the tree's rule. SetState and the bulk commands write states directly.
 * These paths all end in ChangedAll, which tells the views to repaint and emits checksChanged.
 */
#include "console/widgets/check_tree_model.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

#include "console/widgets/sort_helpers.h"

namespace kx {

CheckTreeModel::CheckTreeModel(QStringList headers, CheckRule rule, QObject* parent)
    : QAbstractItemModel(parent), headers_(std::move(headers)), rule_(rule) {}

CheckTreeModel::~CheckTreeModel() = default;

// Opens a model reset that stays open until EndBuild, so the two calls must be paired. Every node
// is freed here, and pointers to old nodes dangle from now on.
void CheckTreeModel::BeginBuild() {
  beginResetModel();
  building_ = true;
  roots_.clear();
}

// A null parent adds a root. The returned pointer stays good while more rows are added, because
// the sibling vector holds unique_ptrs and moving those does not move the nodes.
CheckTreeModel::Node* CheckTreeModel::Add(Node* parent, std::vector<QVariant> cells, bool folder, QVariant data) {
  auto node = std::make_unique<Node>();
  node->cells = std::move(cells);
  node->folder = folder;
  node->data = std::move(data);
  node->parent = parent;
  auto& siblings = parent != nullptr ? parent->children : roots_;
  // The count before the append is the new row's position: the third child gets row 2. IndexOf
  // relies on this number matching the place in the vector, which holds because rows are only
  // appended.
  node->row = static_cast<int>(siblings.size());
  Node* added = node.get();
  // During a build the open reset already covers new rows. Outside one, views need the insert
  // signals, and beginInsertRows has to come before the vector changes.
  if (building_) {
    siblings.push_back(std::move(node));
  } else {
    beginInsertRows(IndexOf(parent), added->row, added->row);
    siblings.push_back(std::move(node));
    endInsertRows();
  }
  return added;
}

// Ends the reset, after which views read the tree anew. It does not emit checksChanged.
void CheckTreeModel::EndBuild() {
  building_ = false;
  endResetModel();
}

void CheckTreeModel::Clear() {
  BeginBuild();
  EndBuild();
}

CheckTreeModel::Node* CheckTreeModel::NodeAt(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

QModelIndex CheckTreeModel::IndexOf(const Node* node, int column) const {
  return node != nullptr ? createIndex(node->row, column, const_cast<Node*>(node)) : QModelIndex();
}

const std::vector<std::unique_ptr<CheckTreeModel::Node>>& CheckTreeModel::ChildrenOf(const Node* node) const {
  return node != nullptr ? node->children : roots_;
}

// The walk starts at the parent, so a checked folder does not block itself, and a checked row at
// any height above is enough. The node must not be null when the rule is FolderBlocks.
bool CheckTreeModel::Blocked(const Node* node) const {
  if (rule_ != CheckRule::FolderBlocks) return false;
  for (const Node* up = node->parent; up != nullptr; up = up->parent) {
    if (up->state == Qt::Checked) return true;
  }
  return false;
}

// A true result means the click was applied, not that the state differs from before.
bool CheckTreeModel::Click(Node* node, Qt::CheckState state) {
  if (node == nullptr || !node->enabled || Blocked(node)) return false;
  if (state == Qt::PartiallyChecked) state = Qt::Checked;  // a click never asks for mixed
  switch (rule_) {
    case CheckRule::Plain:
      node->state = state;
      break;
    case CheckRule::Propagate:
      // The subtree comes first, because RecomputeUp reads the states of the children. Disabled
      // rows below the clicked one are set too.
      SetSubtree(node, state);
      RecomputeUp(node->parent);
      break;
    case CheckRule::AncestorsMixed:
      node->state = state;
      RecomputeMixed();
      break;
    case CheckRule::FolderBlocks:
      node->state = state;
      // The rows below become blocked, so their own checks are dropped. Only the children's
      // subtrees are cleared, since the folder itself has to stay checked. Unchecking the folder
      // later does not bring the old checks back.
      if (state == Qt::Checked) {
        for (auto& child : node->children) SetSubtree(child.get(), Qt::Unchecked);
      }
      break;
  }
  ChangedAll();
  return true;
}

// Ignores the enabled flag and blocking, and leaves ancestors as they are. Each call walks the
// whole tree in ChangedAll.
void CheckTreeModel::SetState(Node* node, Qt::CheckState state) {
  node->state = state;
  ChangedAll();
}

void CheckTreeModel::SetSubtree(Node* node, Qt::CheckState state) {
  node->state = state;
  for (auto& child : node->children) SetSubtree(child.get(), state);
}

// Works upwards from the given node to its root. A mixed child counts as partly checked, so it
// makes its parent mixed but never checked: one checked and one unchecked child give any = true,
// all = false, thus mixed.
void CheckTreeModel::RecomputeUp(Node* node) {
  for (; node != nullptr; node = node->parent) {
    // Without children all_checked would stay true and wrongly mark the row as checked.
    if (node->children.empty()) continue;
    bool any_checked = false;
    bool all_checked = true;
    for (const auto& child : node->children) {
      any_checked = any_checked || child->state != Qt::Unchecked;
      all_checked = all_checked && child->state == Qt::Checked;
    }
    node->state = all_checked ? Qt::Checked : any_checked ? Qt::PartiallyChecked : Qt::Unchecked;
  }
}

// True when node or a row below it is checked.
bool CheckTreeModel::RecomputeMixedBelow(Node* node, int depth) {
  bool below = false;
  // The recursive call stands left of the ||, so every child is visited. The other way round, the
  // first checked child would stop the siblings' states from being updated.
  for (auto& child : node->children) below = RecomputeMixedBelow(child.get(), depth + 1) || below;
  // A checked row keeps its state. Any other row is derived afresh, so an old mixed mark returns
  // to unchecked once nothing below is checked; depth 0 marks the roots, which never show mixed.
  if (node->state != Qt::Checked) {
    node->state = below && depth > 0 ? Qt::PartiallyChecked : Qt::Unchecked;
  }
  return below || node->state == Qt::Checked;
}

void CheckTreeModel::RecomputeMixed() {
  for (auto& root : roots_) RecomputeMixedBelow(root.get(), 0);
  ChangedAll();
}

void CheckTreeModel::CheckAll() {
  ForEach([](Node& node) {
    if (node.enabled && node.state != Qt::PartiallyChecked) node.state = Qt::Checked;
  });
  ChangedAll();
}

void CheckTreeModel::UncheckAll() {
  ForEach([](Node& node) {
    if (node.enabled && node.state != Qt::PartiallyChecked) node.state = Qt::Unchecked;
  });
  ChangedAll();
}

// Checked, unchecked and mixed rows become unchecked, checked and mixed; disabled rows keep their
// state.
void CheckTreeModel::InvertSelection() {
  ForEach([](Node& node) {
    if (!node.enabled || node.state == Qt::PartiallyChecked) return;
    node.state = node.state == Qt::Checked ? Qt::Unchecked : Qt::Checked;
  });
  ChangedAll();
}

// Repaints this one row across its columns. The rows below keep their own flags, and checksChanged
// is not emitted.
void CheckTreeModel::SetEnabled(Node* node, bool enabled) {
  node->enabled = enabled;
  const QModelIndex first = IndexOf(node, 0);
  emit dataChanged(first, IndexOf(node, columnCount() - 1));
}

// Mixed rows do not count as checked, here or in Checked.
bool CheckTreeModel::AnyChecked() const {
  bool any = false;
  ForEach([&any](Node& node) { any = any || node.state == Qt::Checked; });
  return any;
}

std::vector<CheckTreeModel::Node*> CheckTreeModel::Checked() const {
  std::vector<Node*> checked;
  ForEach([&checked](Node& node) {
    if (node.state == Qt::Checked) checked.push_back(&node);
  });
  return checked;
}

void CheckTreeModel::ForEach(const std::function<void(Node&)>& visit) const {
  // Iterative, so that deep trees cannot exhaust the stack.
  std::vector<Node*> stack;
  // The stack pops from its end, so siblings are pushed last to first. Roots A and B, with A1
  // below A, are visited as A, A1, B.
  for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    visit(*node);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(it->get());
  }
}

// States can change anywhere in the tree at once: the views repaint what they show.
void CheckTreeModel::ChangedAll() {
  // One dataChanged can only span rows with the same parent, so the roots and each group of
  // children get a signal of their own. An empty tree still emits checksChanged.
  if (!roots_.empty()) {
    emit dataChanged(IndexOf(roots_.front().get(), 0), IndexOf(roots_.back().get(), columnCount() - 1));
    ForEach([this](Node& node) {
      if (!node.children.empty()) {
        emit dataChanged(IndexOf(node.children.front().get(), 0),
                         IndexOf(node.children.back().get(), columnCount() - 1));
      }
    });
  }
  emit checksChanged();
}

QModelIndex CheckTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const auto& children = ChildrenOf(NodeAt(parent));
  if (row < 0 || row >= static_cast<int>(children.size()) || column < 0 || column >= columnCount()) return {};
  return createIndex(row, column, children[static_cast<size_t>(row)].get());
}

// The parent index is in column 0, the only column under which rowCount reports children. For a
// root it is invalid, which means top level to Qt.
QModelIndex CheckTreeModel::parent(const QModelIndex& child) const {
  const Node* node = NodeAt(child);
  return node != nullptr ? IndexOf(node->parent) : QModelIndex();
}

int CheckTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return static_cast<int>(ChildrenOf(NodeAt(parent)).size());
}

int CheckTreeModel::columnCount(const QModelIndex&) const { return static_cast<int>(headers_.size()); }

QVariant CheckTreeModel::data(const QModelIndex& index, int role) const {
  const Node* node = NodeAt(index);
  if (node == nullptr) return {};
  const auto column = static_cast<size_t>(index.column());
  switch (role) {
    case Qt::DisplayRole:
      return column < node->cells.size() ? node->cells[column] : QVariant();
    case SortKeyRole:
      // A missing or invalid sort key falls back to the displayed value, so a caller needs to give
      // keys only for the columns that sort differently.
      if (column < node->sort_keys.size() && node->sort_keys[column].isValid()) return node->sort_keys[column];
      return column < node->cells.size() ? node->cells[column] : QVariant();
    case IsFolderRole:
      return node->folder;
    case Qt::CheckStateRole:
      return column == 0 ? QVariant(static_cast<int>(node->state)) : QVariant();
    case Qt::DecorationRole:
      return column == 0 && !node->icon.isNull() ? QVariant(node->icon) : QVariant();
    case Qt::FontRole:
      // Applies to every column of a checked row; a mixed row stays in the normal font.
      if (node->state == Qt::Checked) {
        QFont bold = QApplication::font();
        bold.setBold(true);
        return bold;
      }
      return {};
    case Qt::ForegroundRole:
      // Rows below a checked folder cannot be checked: they read as disabled.
      if (!node->enabled || Blocked(node)) return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
      return {};
    default:
      return {};
  }
}

bool CheckTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != 0) return false;
  // Click sends the change signals itself. Its false for a disabled or blocked row tells the view
  // that the edit was refused.
  return Click(NodeAt(index), static_cast<Qt::CheckState>(value.toInt()));
}

Qt::ItemFlags CheckTreeModel::flags(const QModelIndex& index) const {
  const Node* node = NodeAt(index);
  if (node == nullptr) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsSelectable;
  if (node->enabled) flags |= Qt::ItemIsEnabled;
  // A blocked row loses only its check box: it stays enabled, so it can still be selected although
  // it is drawn grey.
  if (index.column() == 0 && node->enabled && !Blocked(node)) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QVariant CheckTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size()) {
    return headers_[section];
  }
  return {};
}

}  // namespace kx
