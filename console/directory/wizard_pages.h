#pragma once

// Building blocks the directory wizards share: page headings, their lists and the not-found
// list's order, and the wait window's Cancel between objects.

#include <QLabel>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace kx::wizard_pages {

// A not-found row's data in column 0: true for a user, false for a group.
constexpr int kIsUserRole = Qt::UserRole + 2;

// Between objects and pages: the wait window stays alive and its Cancel is honoured.
bool ProgressCancelled();
// The wait window's text for one object of a run: the step ("Importing users..."), a line break
// and the object's name.
void ShowStep(const QString& step, const QString& name);

// The not-found list: groups before users, then the sort column's text in the locale's order.
class NotFoundItem : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override;
};

// A page's bold heading, a fifth larger than the dialog's font.
QLabel* Title(const QString& text, QWidget* parent);
// A page with its heading and a word-wrapped line below it, in a vertical layout.
QWidget* PageWith(const QString& title, const QString& subtitle, QWidget* parent);
// A flat list with several selectable rows.
QTreeWidget* List(QWidget* parent, const char* name, const QStringList& headers);

}  // namespace kx::wizard_pages
