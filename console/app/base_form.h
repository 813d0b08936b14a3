#pragma once
// The frame of every list page: a header with picture, title and status line; the delayed
// search box; a side menu of the page's action buttons on the right that folds to icons (one
// fold state for all pages); and the kit the pages share: enabled-predicates per action, the
// buttons and pop-up menu that follow them, the status line's texts, and reselecting the last
// selected object after a refill.

#include <QWidget>
#include <functional>
#include <vector>

class QAbstractItemView;
class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QToolButton;
class QVBoxLayout;

namespace kx {

class FilterEdit;

class TfrmBaseForm : public QWidget {
  Q_OBJECT

public:
  explicit TfrmBaseForm(QWidget* parent = nullptr);

  QWidget* pnlHeader;
  QLabel* Image1;
  QLabel* lblHeader;
  QLabel* lblStatus;
  QToolButton* btnMenu;
  QWidget* pnlToolbar;
  FilterEdit* edtSearch;
  QSplitter* Splitter1;
  QWidget* pnlClient;  // the page's list goes here
  QWidget* SplitView1;

  QString FSearchTerm;
  QString FLastID;

  // Fill the list from the caches, filtered by FSearchTerm.
  virtual void PopulateList() {}
  // The page's enabling, then each side-menu button shown exactly when its action is enabled.
  virtual void ArrangeButtons();
  // Empty the list (the session ended).
  virtual void ClearList() {}
  // The buttons' captions, margins and hints by the fold state.
  virtual void RefreshButtons();

  // An action of the page with its enabled-predicate; its button joins the side menu, in order.
  QToolButton* AddPageAction(QAction* action, std::function<bool()> enabled);
  // The page's list: a double click runs the main action (when enabled), the context menu shows
  // the enabled actions, and a change of the selection or of the rows re-arranges the buttons.
  void ConnectList(QAbstractItemView* view, QAction* main_action);
  // Every action's predicate again.
  void UpdateActions();
  // The pop-up menu: the enabled actions only, in the side menu's order.
  void FillPopupMenu(QMenu& menu) const;

  // The side menu's widths at this page's density.
  int OpenWidth() const { return open_width_; }
  int CompactWidth() const { return compact_width_; }
  // A drag of the side menu to the new width: taken only while open, wider than twice the compact
  // width and narrower than half the centre; a taken width becomes the open width.
  bool Splitter1CanResize(int new_width);
  // Opens or folds the side menu by g_SplitOpen.
  void ApplySplitOpen();

  // The status line: "none" while the list is empty, else "all" with the count listed, or
  // "filtered" with the count listed and the total while a filter is set.
  struct StatusTexts {
    QString all;       // %1 listed
    QString filtered;  // %1 listed, %2 total
    QString none;
  };
  static QString StatusLine(const StatusTexts& texts, int listed, int total, bool filtered);
  void SetStatus(const QString& text);

  // After a refill: the row whose id_role value is FLastID, else the first row.
  static void SelectLastID(QAbstractItemView& view, const QString& last_id, int id_role);

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  QVBoxLayout* ClientLayout() const { return client_layout_; }

private:
  void ElideStatus();
  struct PageAction {
    QAction* action;
    std::function<bool()> enabled;
    QToolButton* button;
  };
  std::vector<PageAction> actions_;
  QVBoxLayout* menu_layout_;
  QVBoxLayout* client_layout_;
  QString status_;
  int open_width_;
  int compact_width_;
};

}  // namespace kx
