#include "console/widgets/entry_tree_model.h"

#include <QApplication>
#include <QStyle>

#include "console/base/console_utilities.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/entry_items.h"

namespace kx {

namespace {

QStringList Headers(const std::vector<EntryTreeModel::ExtraColumn>& extra) {
  QStringList headers = {EntryTreeModel::tr("Name"), EntryTreeModel::tr("Type"), EntryTreeModel::tr("User"),
                         EntryTreeModel::tr("URL")};
  for (const auto& column : extra) headers << column.title;
  return headers;
}

// The outline's texts are plain (the outline reader stores them unprotected).
bool Matches(const TInfo2Item& item, const QString& search) {
  for (const std::string* text : {&item.ID, &item.Login, &item.URL}) {
    if (QString::fromStdString(*text).contains(search, Qt::CaseInsensitive)) return true;
  }
  return false;
}

}  // namespace

EntryTreeModel::EntryTreeModel(std::vector<ExtraColumn> extra, QObject* parent)
    : CheckTreeModel(Headers(extra), CheckRule::FolderBlocks, parent), extra_(std::move(extra)) {}

void EntryTreeModel::Build(const TInfo2Items* root, const QString& search) {
  BeginBuild();
  if (root != nullptr) AddItems(nullptr, *root, search.trimmed());
  EndBuild();
}

const TInfo2Item* EntryTreeModel::ItemOf(const Node& node) {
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
    const Pending next = pending.back();
    pending.pop_back();
    for (std::size_t i = 0; i < next.items->Count(); ++i) {
      const TInfo2Item& item = next.items->Items(i);
      if (!search.isEmpty() && !Matches(item, search)) continue;
      std::vector<QVariant> cells = {QString::fromStdString(item.ID),
                                     item.IsGroup ? folder_text : InfoClassToStr(item.InfoClass()),
                                     QString::fromStdString(item.Login), QString::fromStdString(item.URL)};
      for (const auto& column : extra_) {
        try {
          cells.push_back(column.value(item));
        } catch (const std::exception&) {
          cells.emplace_back();  // a cell that cannot be produced stays empty
        }
      }
      Node* node = Add(next.parent, std::move(cells), item.IsGroup, QVariant::fromValue<const void*>(&item));
      node->icon = item.IsGroup ? folder_icon : entry_icon;
      if (item.IsGroup && item.SubItems().Count() > 0) pending.push_back({node, &item.SubItems()});
    }
  }
}

}  // namespace kx
