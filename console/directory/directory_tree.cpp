/*
 * Builds a tree of directory objects in memory and reads children from the directory on demand.
 * Build makes the root and passes it to Expand, which reads a node's children once and gives them
 * to AddChildren; a recursive load goes from there back into Expand. Check marks come from the
 * known-object test during loading and from SetChecked, which sets a whole branch and then
 * recomputes its ancestors. Pointers to nodes last only until the next Build, which frees the old
 * tree.
 */
#include "console/directory/directory_tree.h"

#include <functional>

namespace kx {

namespace {

bool HasChildrenToLoad(DirectoryClass directory_class) {
  return directory_class == DirectoryClass::Container || directory_class == DirectoryClass::OrganizationalUnit ||
         directory_class == DirectoryClass::Group;
}

// The search starts at the parent itself, so a group that is its own direct member is found too.
bool OnPathToRoot(const DirectoryTreeNode& parent, const QString& dn) {
  for (const DirectoryTreeNode* node = &parent; node != nullptr; node = node->parent) {
    if (node->object.DN.compare(dn, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

void UpdateParents(DirectoryTreeNode* node) {
  for (; node != nullptr; node = node->parent) {
    // One checked and one unchecked child leave all false and any true, which gives Mixed. A
    // single Mixed child gives Mixed too.
    bool all = true;
    bool any = false;
    for (const auto& child : node->children) {
      all = all && child->check == DirectoryCheck::Checked;
      any = any || child->check != DirectoryCheck::Unchecked;
    }
    if (node->children.empty()) continue;
    node->check = all ? DirectoryCheck::Checked : any ? DirectoryCheck::Mixed : DirectoryCheck::Unchecked;
  }
}

}  // namespace

DirectoryTree::DirectoryTree(DirectoryQueries& queries, KnownObjectCheck is_known)
    : queries_(queries), is_known_(std::move(is_known)) {}

DirectoryTreeNode& DirectoryTree::Build(const DirectoryObject& root, bool recursive) {
  root_ = std::make_unique<DirectoryTreeNode>();
  root_->object = root;
  root_->expandable = true;
  if (is_known_ && is_known_(root)) root_->check = DirectoryCheck::Checked;
  Expand(*root_, recursive);
  return *root_;
}

void DirectoryTree::Expand(DirectoryTreeNode& node, bool recursive) {
  if (node.loaded || node.circular) return;
  node.loaded = true;
  AddChildren(node, queries_.ReadChildren(node.object), recursive);
  if (node.children.empty()) node.expandable = false;
}

void DirectoryTree::AddChildren(DirectoryTreeNode& parent, std::vector<DirectoryObject> objects, bool recursive) {
  for (auto& object : objects) {
    auto child = std::make_unique<DirectoryTreeNode>();
    child->parent = &parent;
    child->object = std::move(object);
    child->circular = child->object.Class == DirectoryClass::Group && OnPathToRoot(parent, child->object.DN);
    child->expandable = HasChildrenToLoad(child->object.Class) && !child->circular;
    // Children read after their parent was checked start checked, so a click on a closed node also
    // covers what is loaded later.
    if (parent.check == DirectoryCheck::Checked) child->check = DirectoryCheck::Checked;
    // The vector holds pointers, so a node keeps its address when the vector grows and the parent
    // links below it stay valid.
    DirectoryTreeNode& added = *parent.children.emplace_back(std::move(child));
    if (is_known_ && is_known_(added.object)) {
      added.check = DirectoryCheck::Checked;
      // The ancestors below the root show that something inside them is known; the root keeps
      // its state.
      for (DirectoryTreeNode* up = &parent; up != nullptr && up->parent != nullptr; up = up->parent) {
        if (up->check == DirectoryCheck::Unchecked) up->check = DirectoryCheck::Mixed;
      }
    }
    if (recursive && added.expandable) Expand(added, true);
  }
}

void DirectoryTree::SetChecked(DirectoryTreeNode& node, bool checked) {
  const DirectoryCheck state = checked ? DirectoryCheck::Checked : DirectoryCheck::Unchecked;
  std::function<void(DirectoryTreeNode&)> down = [&](DirectoryTreeNode& n) {
    n.check = state;
    for (auto& child : n.children) down(*child);
  };
  down(node);
  UpdateParents(node.parent);
}

std::vector<const DirectoryTreeNode*> DirectoryTree::CheckedNodes() const {
  std::vector<const DirectoryTreeNode*> checked;
  std::function<void(const DirectoryTreeNode&)> walk = [&](const DirectoryTreeNode& n) {
    // Mixed nodes are left out, but the walk still goes into them to reach checked nodes further
    // down.
    if (n.check == DirectoryCheck::Checked) checked.push_back(&n);
    for (const auto& child : n.children) walk(*child);
  };
  if (root_) walk(*root_);
  return checked;
}

}  // namespace kx
