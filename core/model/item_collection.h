#pragma once
// TKVLItems: an ordered collection of administered objects. The collection owns its items
// through shared pointers: addresses stay stable while items are added and removed, and a
// session that holds an item keeps it alive after a delete or reload. Lookups ignore letter
// case (identifiers by ASCII folding, names by Unicode simple folding; see text_compare.h).
// Nothing here takes a lock: callers hold the settings storage's lock while they change or walk
// a collection.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/item.h"

namespace kx {

class TKVLItems {
public:
  TKVLItems() = default;
  virtual ~TKVLItems();
  TKVLItems(const TKVLItems&) = delete;
  TKVLItems& operator=(const TKVLItems&) = delete;

  std::size_t Count() const { return items_.size(); }
  // The count as the last change under the storage's lock left it, readable without that lock:
  // for a quick "is there anything at all" before paying for the lock.
  std::size_t CountWithoutLock() const noexcept { return count_.load(std::memory_order_acquire); }
  // Raise kx::Exception for an index out of range.
  TKVLItem& Item(std::size_t index) const;
  std::shared_ptr<TKVLItem> SharedItem(std::size_t index) const;

  // Removes the item from the collection; holders of shared pointers keep it alive.
  void Delete(std::size_t index);
  // False when the item is not in this collection.
  bool Remove(const TKVLItem* item);
  void Clear();
  std::ptrdiff_t IndexOf(const TKVLItem* item) const;

  // The collection class's update brackets; kept for callers that batch changes.
  void BeginUpdate() { ++update_count_; }
  void EndUpdate() {
    if (update_count_ > 0) --update_count_;
  }

  // The first item, in collection order, whose field equals the argument ignoring case; nullptr
  // when none does. Two empty texts count as equal.
  TKVLItem* FindByID(std::string_view id) const;
  TKVLItem* FindByName(std::string_view name) const;
  TKVLItem* FindByGUID(std::string_view guid) const;
  TKVLItem* FindByAzureId(std::string_view id) const;

  // The name of FindByID(id), or "<Unknown>".
  std::string GetName(std::string_view id) const;
  // The first of base+"2", base+"3", ... that FindByName does not find; never base itself.
  std::string GetUniqueName(std::string_view base) const;

protected:
  TKVLItem& Append(std::shared_ptr<TKVLItem> item);
  const std::vector<std::shared_ptr<TKVLItem>>& AllItems() const { return items_; }

private:
  void Detach(TKVLItem& item);
  void PublishCount() noexcept { count_.store(items_.size(), std::memory_order_release); }

  std::vector<std::shared_ptr<TKVLItem>> items_;
  std::atomic<std::size_t> count_{0};
  int update_count_ = 0;
};

// A collection of one item class.
template <class T>
class TKVLItemCollection : public TKVLItems {
public:
  // Appends a new item (new identifier, no dates).
  T& Add() { return static_cast<T&>(Append(std::make_shared<T>())); }
  // Appends an item made elsewhere (a reader's result, a copy).
  T& Add(std::shared_ptr<T> item) { return static_cast<T&>(Append(std::move(item))); }

  T& Items(std::size_t index) const { return static_cast<T&>(Item(index)); }
  std::shared_ptr<T> Shared(std::size_t index) const { return std::static_pointer_cast<T>(SharedItem(index)); }

  T* FindByID(std::string_view id) const { return static_cast<T*>(TKVLItems::FindByID(id)); }
  T* FindByName(std::string_view name) const { return static_cast<T*>(TKVLItems::FindByName(name)); }
  T* FindByGUID(std::string_view guid) const { return static_cast<T*>(TKVLItems::FindByGUID(guid)); }
  T* FindByAzureId(std::string_view id) const { return static_cast<T*>(TKVLItems::FindByAzureId(id)); }
  // The shared owner of an item of this collection, or nullptr.
  std::shared_ptr<T> SharedOf(const T* item) const {
    const auto index = IndexOf(item);
    return index < 0 ? nullptr : Shared(static_cast<std::size_t>(index));
  }

  // Iteration over the items in collection order; adding or removing items invalidates it.
  class iterator {
  public:
    using Base = std::vector<std::shared_ptr<TKVLItem>>::const_iterator;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    explicit iterator(Base it) : it_(it) {}
    T& operator*() const { return static_cast<T&>(**it_); }
    T* operator->() const { return static_cast<T*>(it_->get()); }
    iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator==(const iterator& other) const { return it_ == other.it_; }

  private:
    Base it_;
  };
  iterator begin() const { return iterator(AllItems().begin()); }
  iterator end() const { return iterator(AllItems().end()); }
};

using TKVLItemArray = std::vector<std::shared_ptr<TKVLItem>>;

}  // namespace kx
