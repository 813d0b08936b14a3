#pragma once
// The check-box trees of the console's pickers and rights pages. Qt's own tristate propagation
// is not used: each tree states its rule, the model applies it to a click, and the bulk commands
// (Check All, Uncheck All, Invert selection) set states directly, leaving mixed rows alone.
// Checked rows are bold, disabled and blocked rows grey. Rows give sort keys and the folder flag to the
// list-page kit's SortProxy.

#include <QAbstractItemModel>
#include <QIcon>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace kx {

enum class CheckRule {
  // Each row on its own.
  Plain,
  // A click sets the row and every loaded row below it; each ancestor becomes checked when all
  // its children are, unchecked when none is, mixed otherwise.
  Propagate,
  // Rows stand for objects that are checked or not; an unchecked row with a checked row below it
  // shows mixed. Top-level rows (the tree's roots) never show mixed.
  AncestorsMixed,
  // Checking a folder that has children unchecks every row below it; a row below a checked folder
  // cannot be checked.
  FolderBlocks,
};

class CheckTreeModel : public QAbstractItemModel {
  Q_OBJECT

public:
  struct Node {
    std::vector<QVariant> cells;      // display values per column
    std::vector<QVariant> sort_keys;  // empty or per column; else the display value
    QIcon icon;                       // column 0
    QVariant data;                    // the caller's (an object, an id)
    bool folder = false;
    bool enabled = true;
    Qt::CheckState state = Qt::Unchecked;
    Node* parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
  };

  CheckTreeModel(QStringList headers, CheckRule rule, QObject* parent = nullptr);
  ~CheckTreeModel() override;

  // Filling: BeginBuild empties the tree, Add appends rows, EndBuild shows them (one reset).
  void BeginBuild();
  Node* Add(Node* parent, std::vector<QVariant> cells, bool folder = false, QVariant data = {});
  void EndBuild();
  void Clear();

  Node* NodeAt(const QModelIndex& index) const;
  QModelIndex IndexOf(const Node* node, int column = 0) const;
  const std::vector<std::unique_ptr<Node>>& Roots() const { return roots_; }
  CheckRule Rule() const { return rule_; }

  // A click on the row's check box, with the tree's rule; false when the row cannot change.
  bool Click(Node* node, Qt::CheckState state);
  // Sets a state without the rule (loading known objects). Call RecomputeMixed afterwards for
  // AncestorsMixed trees.
  void SetState(Node* node, Qt::CheckState state);
  void RecomputeMixed();
  void CheckAll();
  void UncheckAll();
  void InvertSelection();
  void SetEnabled(Node* node, bool enabled);

  // A row below a checked folder of a FolderBlocks tree.
  bool Blocked(const Node* node) const;
  bool AnyChecked() const;
  // Checked rows in tree order (depth first, each row before its children).
  std::vector<Node*> Checked() const;
  // Every row in tree order.
  void ForEach(const std::function<void(Node&)>& visit) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
  // After any change of check states (a click or a bulk command).
  void checksChanged();

private:
  const std::vector<std::unique_ptr<Node>>& ChildrenOf(const Node* node) const;
  void SetSubtree(Node* node, Qt::CheckState state);
  void RecomputeUp(Node* node);
  bool RecomputeMixedBelow(Node* node, int depth);
  void ChangedAll();

  QStringList headers_;
  CheckRule rule_;
  std::vector<std::unique_ptr<Node>> roots_;
  bool building_ = false;
};

}  // namespace kx
