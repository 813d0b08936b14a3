#pragma once
// The explorer's tree of directory objects, apart from its widget: the root, children loaded
// one level per expansion (or the whole subtree when asked), the objects the server already
// knows checked with their unchecked ancestors mixed, and the check marks a click propagates.

#include <memory>
#include <vector>

#include "console/directory/directory_objects.h"

namespace kx {

enum class DirectoryCheck { Unchecked, Checked, Mixed };

struct DirectoryTreeNode {
  DirectoryObject object;
  DirectoryTreeNode* parent = nullptr;
  std::vector<std::unique_ptr<DirectoryTreeNode>> children;
  DirectoryCheck check = DirectoryCheck::Unchecked;
  bool loaded = false;      // the children were read
  bool expandable = false;  // shows an expand button
  // A group already on the node's path to the root: shown, never expanded (circular nesting).
  bool circular = false;
};

class DirectoryTree {
public:
  DirectoryTree(DirectoryQueries& queries, KnownObjectCheck is_known);

  // A new tree on root, its children loaded (recursive: the whole subtree).
  DirectoryTreeNode& Build(const DirectoryObject& root, bool recursive);
  // Loads a node's children once; nothing for a loaded or circular node.
  void Expand(DirectoryTreeNode& node, bool recursive);
  DirectoryTreeNode* Root() const { return root_.get(); }

  // A click on a check box: the node and its loaded children take the state, the parents show
  // checked, unchecked or mixed from their children.
  static void SetChecked(DirectoryTreeNode& node, bool checked);
  // Every checked node, depth first.
  std::vector<const DirectoryTreeNode*> CheckedNodes() const;

private:
  void AddChildren(DirectoryTreeNode& parent, std::vector<DirectoryObject> objects, bool recursive);

  DirectoryQueries& queries_;
  KnownObjectCheck is_known_;
  std::unique_ptr<DirectoryTreeNode> root_;
};

}  // namespace kx
