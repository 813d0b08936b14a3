#pragma once
// The settings stream's view of the object model. The model's items live in collections of
// shared pointers (TKVLItems) so that sessions can hold them; the component stream walks
// TCollection and the published-property descriptors. The classes here are the bridge: each
// stream item holds a model object and publishes that object's properties, in their published
// order and with their stored rules, through accessors on the object itself. Writing binds the
// model objects to stream items; reading creates fresh model objects that the caller takes
// over once the whole stream was read.

#include <initializer_list>
#include <memory>
#include <vector>

#include "core/model/alert.h"
#include "core/model/azure_tenant.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/policy.h"
#include "core/model/smtp_settings.h"
#include "core/model/user.h"
#include "core/storage/classlib/property_descriptors.h"

namespace kx {

// A stream item that holds one model object of type T.
template <class T>
class TStreamItem : public TCollectionItem {
public:
  // The model object; made on first use for items a reader creates.
  T& Obj() const {
    if (!obj_) obj_ = std::make_shared<T>();
    return *obj_;
  }
  std::shared_ptr<T> Shared() const {
    Obj();
    return obj_;
  }
  void Bind(std::shared_ptr<T> obj) { obj_ = std::move(obj); }

  // Model to stream: lists the model keeps in its own form are copied into the stream's.
  virtual void PrepareWrite() {}
  // Stream to model, after reading.
  virtual void FinishRead() {}

private:
  mutable std::shared_ptr<T> obj_;
};

class TFileObjectStreamItem : public TStreamItem<TKVLFileObject> {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void FinishRead() override;
};

class TDeviceTokenStreamItem : public TCollectionItem {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TDateTime Created = 0;
  std::string Value;
  std::string Description;
};

class TDeviceTokenStreamItems : public TCollection {
public:
  TDeviceTokenStreamItems() : TCollection(TDeviceTokenStreamItem::StaticClassInfo()) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

class TUserStreamItem : public TStreamItem<TKVLUserObject> {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void PrepareWrite() override;
  void FinishRead() override;

  TStrings LockedFiles;
  TStrings MemberOfGroups;
  TDeviceTokenStreamItems TwoFactorTokens;
};

class TGroupStreamItem : public TStreamItem<TKVLGroupObject> {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void FinishRead() override;
};

class TPolicyStreamItem : public TStreamItem<TKVLPolicyObject> {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void FinishRead() override;
};

class TAlertEntryStreamItem : public TCollectionItem {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TKVLAlertEntry Entry;
};

class TAlertEntryStreamItems : public TCollection {
public:
  TAlertEntryStreamItems() : TCollection(TAlertEntryStreamItem::StaticClassInfo()) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

class TAlertStreamItem : public TStreamItem<TKVLAlertObject> {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void PrepareWrite() override;
  void FinishRead() override;

  TStrings Recipients;
  TStrings SelectedFiles;
  TStrings SelectedUsers;
  TAlertEntryStreamItems SelectedEntries;
};

class TAzureTenantStreamItem : public TStreamItem<TAzureTenant> {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// A collection of stream items over a model collection.
template <class Item>
class TStreamCollection : public TCollection {
public:
  TStreamCollection() : TCollection(Item::StaticClassInfo()) {}
  Item& At(std::size_t index) const { return static_cast<Item&>(Items(index)); }

  // Binds one stream item to each model object, in order.
  template <class Range>
  void BindAll(const Range& shared_objects) {
    Clear();
    for (const auto& obj : shared_objects) {
      auto& item = static_cast<Item&>(Add());
      item.Bind(obj);
      item.PrepareWrite();
    }
  }
  void FinishAll() {
    for (std::size_t i = 0; i < Count(); ++i) At(i).FinishRead();
  }
};

class TFileObjectStreamItems : public TStreamCollection<TFileObjectStreamItem> {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};
class TUserStreamItems : public TStreamCollection<TUserStreamItem> {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};
class TGroupStreamItems : public TStreamCollection<TGroupStreamItem> {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};
class TPolicyStreamItems : public TStreamCollection<TPolicyStreamItem> {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};
class TAlertStreamItems : public TStreamCollection<TAlertStreamItem> {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};
class TAzureTenantStreamItems : public TStreamCollection<TAzureTenantStreamItem> {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// Empties stream views when the scope ends, however it ends. A bound or freshly read view
// shares the model's objects and carries the stream's own copies of their lists and device
// tokens; outside a save or a load the views hold nothing, also after one that failed.
class TStreamViewsGuard {
public:
  explicit TStreamViewsGuard(std::initializer_list<TCollection*> views) : views_(views) {}
  ~TStreamViewsGuard() {
    for (TCollection* view : views_) view->Clear();
  }
  TStreamViewsGuard(const TStreamViewsGuard&) = delete;
  TStreamViewsGuard& operator=(const TStreamViewsGuard&) = delete;

private:
  std::vector<TCollection*> views_;
};

// The mail server settings as a published object ("SMTPSettings.<name>" in the stream).
class TSMTPSettingsStreamObject : public TPersistent {
public:
  explicit TSMTPSettingsStreamObject(TSMTPSettings* target = nullptr) : target_(target) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TSMTPSettings& Target() const { return *target_; }
  void SetTarget(TSMTPSettings* target) { target_ = target; }

private:
  TSMTPSettings* target_;
};

}  // namespace kx
