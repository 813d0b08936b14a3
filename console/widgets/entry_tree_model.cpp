/*
 * Turns a tree of TInfo2Item objects into CheckTreeModel rows with four fixed columns and those
 * the caller adds. Both build methods run AddItems between BeginBuild and EndBuild, and each row
 * made there keeps a raw pointer to its item, which ItemOf reads back. Cells of ordinary extra
 * columns are computed once during the build, while live ones are left empty and computed in data
 * on request, so the items must outlive the rows. Row style and the switch for check boxes are
 * laid over the base class's answers in data and flags.
 */
#include "console/widgets/entry_tree_model.h"

#include <QApplication>
#include <QStyle>

#include "console/base/console_utilities.h"
#include "console/widgets/rights_tables.h"
#include "console/widgets/sort_helpers.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/entry_items.h"

namespace kx {

namespace {

// The order must match the cells built in AddItems: the own columns first, then the extra ones in
// the caller's order.
QStringList Headers(const std::vector<EntryTreeModel::ExtraColumn>& extra) {
  QStringList headers = {EntryTreeModel::tr("Name"), EntryTreeModel::tr("Type"), EntryTreeModel::tr("User"),
                         EntryTreeModel::tr("URL")};
  for (const auto& column : extra) headers << column.title;
  return headers;
}

// The outline's texts are plain (the outline reader stores them unprotected).
bool Matches(const TInfo2Item& item, const QString& search) {
  // One matching text is enough. AddItems does not ask for an empty search.
  for (const std::string* text : {&item.ID, &item.Login, &item.URL}) {
    if (QString::fromStdString(*text).contains(search, Qt::CaseInsensitive)) return true;
  }
  return false;
}

}  // namespace

// The columns before the caller's: Name, Type, User, URL.
constexpr int kOwnColumns = 4;

// The base class is initialized before extra_, so Headers still reads the full vector before it is
// moved from.
EntryTreeModel::EntryTreeModel(std::vector<ExtraColumn> extra, QObject* parent)
    : CheckTreeModel(Headers(extra), CheckRule::FolderBlocks, parent), extra_(std::move(extra)) {}

void EntryTreeModel::Build(const TInfo2Items* root, const QString& search) {
  BeginBuild();
  // Trimmed, so a search of blanks alone filters nothing. A null root leaves the tree empty.
  if (root != nullptr) AddItems(nullptr, *root, search.trimmed());
  EndBuild();
}

void EntryTreeModel::BuildUnderTop(std::vector<QVariant> top_cells, const QIcon& top_icon, const TInfo2Items* root) {
  BeginBuild();
  // Pads a short list with empty cells, or cuts a long one, to exactly one cell per column.
  top_cells.resize(static_cast<std::size_t>(kOwnColumns + extra_.size()));
  // Added without an item pointer, so ItemOf gives null for this row and data leaves it to the
  // base class.
  Node* top = Add(nullptr, std::move(top_cells), true);
  top->icon = top_icon;
  if (root != nullptr) AddItems(top, *root, {});
  EndBuild();
}

EntryTreeModel::ExtraColumn EntryTreeModel::RightsColumn(RightsOf rights) {
  ExtraColumn column;
  column.title = tr("Rights");
  // Each lambda holds its own copy of rights and calls it again whenever a cell is shown or
  // sorted, so whatever rights refers to must live as long as the model.
  column.value = [rights](const TInfo2Item& item) { return QVariant(RightsToLetters(rights(item))); };
  column.sort_key = [rights](const TInfo2Item& item) { return QVariant(static_cast<qulonglong>(rights(item))); };
  column.live = true;
  return column;
}

std::vector<EntryTreeModel::ExtraColumn> EntryTreeModel::RightsTickColumns(RightsOf rights) {
  std::uint32_t entry_bits = 0;
  for (const RightsRow& row : EntryRightsTable()) entry_bits |= row.bit;
  std::vector<ExtraColumn> columns;
  for (const RightsRow& row : PermissionRightsTable()) {
    const std::uint32_t bit = row.bit;
    // kRightGrant is admitted whatever the entry table holds. For a bit that is not shown, the
    // column stays empty and sorts as 0 even if the item's mask contains it.
    const bool shown = (entry_bits & bit) != 0 || bit == kRightGrant;
    ExtraColumn column;
    column.title = row.ColumnText();
    column.value = [rights, bit, shown](const TInfo2Item& item) {
      return shown && (rights(item) & bit) != 0 ? QVariant(QString::fromUtf8("\u2713")) : QVariant(QString());
    };
    column.sort_key = [rights, bit, shown](const TInfo2Item& item) {
      return QVariant(shown && (rights(item) & bit) != 0 ? 1 : 0);
    };
    column.live = true;
    columns.push_back(std::move(column));
  }
  return columns;
}

void EntryTreeModel::SetCheckable(bool checkable) {
  // The change affects the flags and check role of all rows, so the views are made to read
  // everything again; a reset also drops their selection and expanded folders. The nodes' check
  // states are not touched.
  beginResetModel();
  checkable_ = checkable;
  endResetModel();
}

void EntryTreeModel::RefreshColumns() {
  // Every row of every level; the views repaint what they show.
  ForEach([this](Node& node) {
    // One dataChanged can only span rows with the same parent, so the tree is reported row by row,
    // from the first to the last column.
    emit dataChanged(IndexOf(&node, 0), IndexOf(&node, columnCount() - 1));
  });
}

// Column 4 is extra_[0]; columns 0 to 3 and those past the end give null.
const EntryTreeModel::ExtraColumn* EntryTreeModel::ExtraAt(int column) const {
  const int extra = column - kOwnColumns;
  if (extra < 0 || extra >= static_cast<int>(extra_.size())) return nullptr;
  return &extra_[static_cast<std::size_t>(extra)];
}

QVariant EntryTreeModel::data(const QModelIndex& index, int role) const {
  const Node* node = NodeAt(index);
  if (node == nullptr) return {};
  // An invalid value, unlike Qt::Unchecked, makes the view draw no box.
  if (role == Qt::CheckStateRole && !checkable_) return {};
  const TInfo2Item* item = ItemOf(*node);
  if (item != nullptr && row_style_ && (role == Qt::FontRole || role == Qt::ForegroundRole)) {
    // The caller's style comes first; an invalid answer falls through to the base class's font and
    // colour.
    QVariant styled = row_style_(*item, role);
    if (styled.isValid()) return styled;
  }
  const ExtraColumn* extra = ExtraAt(index.column());
  if (item != nullptr && extra != nullptr && (role == Qt::DisplayRole || role == SortKeyRole)) {
    // Views call data while painting, and an exception must not pass through Qt's event handling.
    // A column that is neither live nor has a sort key falls through to the cell stored at build
    // time.
    try {
      if (role == SortKeyRole && extra->sort_key) return extra->sort_key(*item);
      if (extra->live) return extra->value(*item);
    } catch (const std::exception&) {
      return {};  // a cell that cannot be produced stays empty
    }
  }
  return CheckTreeModel::data(index, role);
}

Qt::ItemFlags EntryTreeModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = CheckTreeModel::flags(index);
  // Only takes the flag away; rows the base class blocks stay blocked when check boxes are on.
  if (!checkable_) flags &= ~Qt::ItemIsUserCheckable;
  return flags;
}

const TInfo2Item* EntryTreeModel::ItemOf(const Node& node) {
  // The pointer was stored as const void* and must be read as that same type. A row without an
  // item yields null.
  return static_cast<const TInfo2Item*>(node.data.value<const void*>());
}

void EntryTreeModel::AddItems(Node* parent, const TInfo2Items& items, const QString& search) {
  const QIcon folder_icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
  const QIcon entry_icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  const QString folder_text = tr("Folder");
  // Iterative over the folders, each folder's items in collection order.
  struct Pending {
    Node* parent;
    const TInfo2Items* items;
  };
  std::vector<Pending> pending = {{parent, &items}};
  while (!pending.empty()) {
    // A copy, because pop_back and the push_back below would leave a reference dangling.
    const Pending next = pending.back();
    pending.pop_back();
    for (std::size_t i = 0; i < next.items->Count(); ++i) {
      const TInfo2Item& item = next.items->Items(i);
      // Skipping a folder here also keeps it from being pushed below, which drops all it contains.
      if (!search.isEmpty() && !Matches(item, search)) continue;
      std::vector<QVariant> cells = {QString::fromStdString(item.ID),
                                     item.IsGroup ? folder_text : InfoClassToStr(item.InfoClass()),
                                     QString::fromStdString(item.Login), QString::fromStdString(item.URL)};
      for (const auto& column : extra_) {
        if (column.live) {
          // The placeholder keeps the later cells under their own headers.
          cells.emplace_back();  // asked when shown
          continue;
        }
        try {
          cells.push_back(column.value(item));
        } catch (const std::exception&) {
          cells.emplace_back();  // a cell that cannot be produced stays empty
        }
      }
      Node* node = Add(next.parent, std::move(cells), item.IsGroup, QVariant::fromValue<const void*>(&item));
      node->icon = item.IsGroup ? folder_icon : entry_icon;
      // Folders wait on a stack, so the last one found is filled first; row order does not suffer,
      // since each row is added under its own parent.
      if (item.IsGroup && item.SubItems().Count() > 0) pending.push_back({node, &item.SubItems()});
    }
  }
}

}  // namespace kx
