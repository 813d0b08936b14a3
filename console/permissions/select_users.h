#pragma once
// The shared picker of users and groups: lists the console's cached users, groups or both,
// filtered by a search text, and hands back the chosen objects themselves (shared with the
// caches, so a reload meanwhile leaves them valid). Callers look each result up by its id.

#include <QDialog>
#include <memory>
#include <vector>

#include "console/widgets/shared_list_model.h"

class QPushButton;
class QTreeView;

namespace kx {

class ConsoleState;
class FilterEdit;
class RefreshEnabled;
class SortProxy;
class TKVLItem;

enum TSelectMode { smAll, smUsers, smGroups };

// Users (TKVLUserObject) and groups (TKVLGroupObject) of the caches.
using TUsersArray = std::vector<std::shared_ptr<TKVLItem>>;

// The objects the picker lists for a filter text (trimmed, letter case ignored): users by name,
// description, full name or department, groups by name, description or department; users first,
// each cache in its order.
TUsersArray SelectUsersRows(const ConsoleState& state, TSelectMode mode, const QString& filter);

class TfrmSelectUsers : public QDialog {
  Q_OBJECT

public:
  TfrmSelectUsers(const ConsoleState& state, TSelectMode mode, QWidget* parent = nullptr);
  ~TfrmSelectUsers() override;

  // Lists what the filter box's text in effect selects.
  void Fill();
  // The selected rows' objects, in the order they are shown.
  TUsersArray Selected() const;
  TSelectMode Mode() const { return FMode; }

  QTreeView* vtUsers;
  FilterEdit* edtSearch;
  QPushButton* btnOk;
  QPushButton* btnCancel;

private:
  void RefreshButtons();

  const ConsoleState& state_;
  TSelectMode FMode;
  SharedListModel<TKVLItem>* model_;
  SortProxy* sorted_;
  RefreshEnabled* refresher_;
};

// Opens the picker with nothing selected. On OK the selection holds the chosen objects in the
// order shown, and the result is True; on Cancel the selection is untouched, False.
bool ShowSelectUsers(const ConsoleState& state, TUsersArray& selection, TSelectMode mode, QWidget* parent = nullptr);

}  // namespace kx
