#pragma once
// The settings grid of the notification dialog and its in-place editors: rows with a caption
// and a value of some kind (text, number, date, a not-set/yes/no choice, a choice by index, a
// number with a default, headings and read-only rows), edited in the "Value" column by an editor
// made for the row's kind. An edit starts on a click on the value or on Enter, and never on a
// disabled row; Enter commits, Escape cancels, Up and Down commit and move to the next row.

#include <QAbstractItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVariant>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kx {

// The row kinds.
enum PropertyKind : int {
  pkNone = 0,          // no value
  pkText = 1,          // single-line text
  pkNumber = 2,        // integer within Min..Max
  pkDate = 3,          // a date (TDateTime)
  pkGroup = 4,         // a heading; its check box enables its rows
  pkTriState = 5,      // Null / True / False, captions in the lines of Min
  pkChoice = 6,        // Null or the index of a line of Min
  pkReadOnly = 7,      // shown, never edited
  pkNumberDefault = 8  // integer; Default is shown while Value is not above 0
};

struct PropertyRow {
  QString Caption;
  QVariant Value;  // null: not set
  int Kind = pkNone;
  bool Modified = false;
  int Id = 0;
  QVariant Min;  // lower bound, or the choices one per line
  QVariant Max;
  QVariant Default;
  bool Disabled = false;
  // A check box before the caption (a heading enabling its rows, a number switched on and off).
  bool HasCheck = false;
  bool Checked = false;
};

class PropertyGridModel : public QAbstractItemModel {
  Q_OBJECT

public:
  enum Column { colSetting = 0, colValue = 1 };

  explicit PropertyGridModel(QObject* parent = nullptr);
  ~PropertyGridModel() override;

  // Appends a row (below parent, a heading, when given); the model keeps it.
  PropertyRow* AddRow(PropertyRow row, PropertyRow* parent = nullptr);
  void Clear();
  PropertyRow* FindRow(int id) const;
  PropertyRow* RowAt(const QModelIndex& index) const;
  QModelIndex IndexOf(const PropertyRow* row, int column) const;
  // False while the row's heading is unchecked.
  bool NodeEnabled(const PropertyRow* row) const;
  // Whether an edit may start in the cell: "Value", a row not disabled, a kind with an editor.
  bool CanEdit(const QModelIndex& index) const;
  // Stores a committed value: only when it differs from the row's, then sets Modified.
  void Commit(const QModelIndex& index, const QVariant& value);
  // The text of the value cell.
  static QString ValueText(const PropertyRow& row);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  struct Node;
  Node* NodeOf(const PropertyRow* row) const;
  void RowChanged(const Node* node);

  std::vector<std::unique_ptr<Node>> roots_;
  std::unordered_map<const PropertyRow*, Node*> nodes_;
};

class PropertyGrid;

// The in-place editor of one edit: made for the row's kind and loaded from its value
// (PrepareEdit), placed over the cell (SetBounds), read back on commit (EndEdit).
class TPropertyEditLink : public QStyledItemDelegate {
  Q_OBJECT

public:
  explicit TPropertyEditLink(PropertyGrid* grid);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

  // The value the editor holds, as the row's kind stores it.
  static QVariant EditorValue(const QWidget* editor, int kind);

protected:
  bool eventFilter(QObject* object, QEvent* event) override;

private:
  PropertyGrid* grid_;
};

class PropertyGrid : public QTreeView {
  Q_OBJECT

public:
  explicit PropertyGrid(QWidget* parent = nullptr);

  PropertyGridModel* Rows() const { return model_; }
  // The editor of the running edit, or nullptr.
  QWidget* Editor() const;
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
  // Starts editing the row's value when allowed and no edit runs.
  void StartEdit(const QModelIndex& index);
  // The current row moves by delta (Up and Down from an editor).
  void MoveCurrent(int delta);

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  PropertyGridModel* model_;
  TPropertyEditLink* link_;
};

}  // namespace kx
