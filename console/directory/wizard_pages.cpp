/*
 * Small Qt helpers for wizard pages. The widget makers hand back objects that already have a
 * parent, so Qt deletes them with it; PageWith builds its heading through Title and leaves its
 * layout open for the caller to add to. ProgressCancelled and ShowStep both go through
 * UpdateProgress.
 */
#include "console/directory/wizard_pages.h"

#include <QVBoxLayout>

#include "console/base/ui.h"

namespace kx::wizard_pages {

bool ProgressCancelled() {
  // Updated before the flag is read, so a Cancel that comes in during this call already counts.
  UpdateProgress(QString(), 0, 0);
  return g_ProgressCancelled.load();
}

void ShowStep(const QString& step, const QString& name) { UpdateProgress(step + u'\n' + name, 0, 0); }

bool NotFoundItem::operator<(const QTreeWidgetItem& other) const {
  const bool user = data(0, kIsUserRole).toBool();
  const bool other_user = other.data(0, kIsUserRole).toBool();
  // A group against a user gives true, a user against a group false; text decides only within one
  // kind.
  if (user != other_user) return !user;
  // An item outside a tree has no sort column and compares by column 0.
  const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
  return QString::localeAwareCompare(text(column), other.text(column)) < 0;
}

QLabel* Title(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.2);
  label->setFont(font);
  return label;
}

QWidget* PageWith(const QString& title, const QString& subtitle, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Title(title, page));
  auto* sub = new QLabel(subtitle, page);
  sub->setWordWrap(true);
  layout->addWidget(sub);
  return page;
}

QTreeWidget* List(QWidget* parent, const char* name, const QStringList& headers) {
  auto* tree = new QTreeWidget(parent);
  tree->setObjectName(QString::fromLatin1(name));
  tree->setHeaderLabels(headers);
  tree->setRootIsDecorated(false);
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  return tree;
}

}  // namespace kx::wizard_pages
