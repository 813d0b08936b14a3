// The main window's navigation: the tree of sections the user's roles allow, and the page of
// the selected section.

#include <QLabel>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "console/app/icon_list.h"
#include "console/app/main_form.h"
#include "console/app/page_host.h"
#include "console/base/console_utilities.h"
#include "console/session/console_state.h"

namespace kx {

namespace {

// Builds the section tree from the log-in state and the role flags, and switches the page area to
// the selected node's page. A node carries its section number as item data, and that number picks
// its icon, caption and page. BuildNavigation replaces the nodes and calls NavigationChange
// itself, while OpenSection relies on the selection change to get there. Pages are made on first
// use and stay in pages_, so they outlive a rebuild of the tree.
constexpr int kSectionRole = Qt::UserRole;

// An item without this data would read as 0, which is secDatabases, so a node must get its number
// when it is made.
int SectionOf(const QTreeWidgetItem* item) { return item->data(0, kSectionRole).toInt(); }

int IconOf(int section) {
  switch (section) {
    case MainForm::secDatabases: return icoDatabases;
    case MainForm::secPermissions: return icoPermissions;
    case MainForm::secUsers: return icoUsers;
    case MainForm::secGroups: return icoGroups;
    case MainForm::secNotifications: return icoNotifications;
    case MainForm::secLog: return icoLog;
    default: return icoServer;
  }
}

}  // namespace

QString MainForm::SectionCaption(int section) {
  switch (section) {
    case secDatabases: return tr("Databases");
    case secPermissions: return tr("Permissions");
    case secUsers: return tr("Users");
    case secGroups: return tr("Groups");
    case secNotifications: return tr("Notifications");
    case secLog: return tr("Log");
    case secSettings: return tr("Settings");
    default: return {};
  }
}

void MainForm::BuildNavigation() {
  // Blocked to the end of the method, so that clearing and selecting start no page change of their
  // own; the last line makes that call once.
  const QSignalBlocker quiet(vtNavigation);
  // The items go now: a selection change that is still running learns of it by this count.
  ++navigation_builds_;
  vtNavigation->clear();
  const auto add = [this](QTreeWidgetItem* parent, int section) {
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(vtNavigation);
    item->setData(0, kSectionRole, section);
    item->setIcon(0, SvgIcon(IconOf(section), medium_icon_size_));
    return item;
  };
  QTreeWidgetItem* root = add(nullptr, secRoot);
  if (state_.LoggedIn) {
    if (state_.RoleDBAdmin) {
      QTreeWidgetItem* databases = add(root, secDatabases);
      add(databases, secPermissions)->setHidden(true);
    }
    if (state_.RoleUserAdmin) {
      add(root, secUsers);
      add(root, secGroups);
    }
    // Nodes stand in the order of these calls, not by number: Notifications (4) comes above Log
    // (3).
    if (state_.RoleServerAdmin) add(root, secNotifications);
    if (state_.RoleLogReader) add(root, secLog);
  }
  vtNavigation->expandAll();
  UpdateNavigationCaptions();
  vtNavigation->setCurrentItem(nullptr);
  // One node is always selected: the root's page follows the rebuild.
  QTreeWidgetItem* previous = nullptr;
  vtNavigation->setCurrentItem(root);
  // No previous node is passed, as the old ones are freed: a failed connection check then has
  // nothing to put the selection back on.
  NavigationChange(root, previous);
}

void MainForm::UpdateNavigationCaptions() {
  for (QTreeWidgetItemIterator it(vtNavigation); *it != nullptr; ++it) {
    const int section = SectionOf(*it);
    if (section == secRoot) {
      (*it)->setText(0, state_.LoggedIn ? QStringLiteral("%1 (%2)").arg(state_.FServerAddress, state_.MyName())
                                        : GetComputerNameStr());
    } else {
      (*it)->setText(0, SectionCaption(section));
    }
  }
}

// The iterator visits hidden nodes too, so Permissions is found before it has been opened. Null
// means that the tree has no such node for the present roles.
QTreeWidgetItem* MainForm::FindSection(int section) const {
  for (QTreeWidgetItemIterator it(vtNavigation); *it != nullptr; ++it) {
    if (SectionOf(*it) == section) return *it;
  }
  return nullptr;
}

void MainForm::OpenSection(int section) {
  QTreeWidgetItem* item = FindSection(section);
  if (item == nullptr) return;
  item->setHidden(false);
  vtNavigation->setCurrentItem(item);
}

QWidget* MainForm::Page(int section) const {
  const auto found = pages_.find(section);
  return found == pages_.end() ? nullptr : found->second.get();
}

// Without a factory, or when the factory returns null, a centred label stands in. The stack
// becomes the page's parent while pages_ owns it too, so the map must delete it first: a deleted
// child leaves its parent, but a page deleted by the stack would be deleted again.
QWidget* MainForm::MakePage(int section) {
  if (QWidget* page = Page(section)) return page;
  std::unique_ptr<QWidget> page;
  if (const PageFactory* factory = FindPageFactory(section)) page = (*factory)(*this);
  if (!page) {
    auto placeholder = std::make_unique<QLabel>(section == secRoot ? windowTitle() : SectionCaption(section));
    placeholder->setAlignment(Qt::AlignCenter);
    page = std::move(placeholder);
    page->setObjectName(QStringLiteral("pagePlaceholder%1").arg(section));
  }
  QWidget* made = page.get();
  pnlPages->addWidget(made);
  pages_[section] = std::move(page);
  return made;
}

void MainForm::NavigationChange(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
  // A dropped connection ends the session and the change does not happen. Ending it rebuilds the
  // tree, which frees both items (the rebuild has shown the root's page): neither is read again.
  const unsigned builds = navigation_builds_;
  if (OnCheckConnection && !OnCheckConnection()) {
    // The check failed but the nodes still stand: the selection returns to the previous one, with
    // signals blocked so that this starts no further change.
    if (builds == navigation_builds_ && previous != nullptr) {
      const QSignalBlocker quiet(vtNavigation);
      vtNavigation->setCurrentItem(previous);
    }
    return;
  }
  if (builds != navigation_builds_ || current == nullptr) return;
  int section = SectionOf(current);
  if (section == secSettings) return;
  switch (section) {
    case secDatabases:
    case secUsers:
    case secGroups:
    case secLog:
    case secNotifications: break;
    // The Databases page is made first, but not shown, so that it exists when the Permissions page
    // is made.
    case secPermissions: MakePage(secDatabases); break;
    default: section = secRoot; break;
  }
  QWidget* page = MakePage(section);
  if (page == active_page_) return;
  // Set before the switch, so that code run by the page's showing already gets it from
  // ActivePage().
  active_page_ = page;
  pnlPages->setCurrentWidget(page);
  if (vtNavigation->isVisible()) vtNavigation->setFocus();
}

}  // namespace kx
