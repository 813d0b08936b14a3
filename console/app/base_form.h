#pragma once
// The frame of every list page: a header with picture, title and status line; the delayed
// search box; a side menu of the page's action buttons on the right that folds to icons (one
// fold state for all pages); and the kit the pages share: enabled-predicates per action, the
// buttons and pop-up menu that follow them, the status line's texts, and reselecting the last
// selected object after a refill.

#include <QToolButton>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <vector>

class QAbstractItemView;
class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QVariantAnimation;
class QVBoxLayout;

namespace kx {

class FilterEdit;

// A button of the side menu. With a margin, its icon sits that far from the left edge and the
// caption follows it, so that the open menu's buttons line up; without one (-1) it draws as any
// tool button, its icon centred.
class SideMenuButton : public QToolButton {
  Q_OBJECT

public:
  explicit SideMenuButton(QWidget* parent = nullptr) : QToolButton(parent) {}
  void SetMargin(int margin);
  int Margin() const { return margin_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int margin_ = -1;
};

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
  // A pop-up menu in groups separated by lines: the enabled actions only, a group without one left out.
  static void FillGroupedPopupMenu(QMenu& menu, std::initializer_list<std::initializer_list<QAction*>> groups);

  // The side menu's widths at this page's density.
  int OpenWidth() const { return open_width_; }
  int CompactWidth() const { return compact_width_; }
  // A drag of the side menu to the new width: taken only while open, wider than twice the compact
  // width and narrower than half the centre; a taken width becomes the open width.
  bool Splitter1CanResize(int new_width);
  // Opens or folds the side menu by g_SplitOpen at once.
  void ApplySplitOpen();
  // The menu button's command: inverts g_SplitOpen (for every page from now on) and opens or folds
  // this page's side menu, sliding while the page is shown.
  void btnMenuClick();
  // The side menu is sliding open or shut; finishing puts it at its end width at once.
  bool FoldAnimating() const;
  void FinishFoldAnimation();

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
    SideMenuButton* button;
  };
  std::vector<PageAction> actions_;
  // The side menu's width, fixed while folded or sliding; the splitter follows it.
  void SetMenuWidth(int width);
  QVBoxLayout* menu_layout_;
  QVariantAnimation* fold_animation_;
  QVBoxLayout* client_layout_;
  QString status_;
  int open_width_;
  int compact_width_;
};

}  // namespace kx
