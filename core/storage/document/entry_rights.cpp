#include "core/storage/document/entry_rights.h"

#include "core/base/text_case.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/entry_document.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/entry_items.h"

namespace kx {

namespace {

// Where a walk up from an item ends when no item on the way names the bit.
enum class RootRule : std::uint8_t {
  // An item in no collection, or a root without a document, may (the rights are not managed).
  GrantUnmanaged,
  // ... may not: CanUse, so that a loose item is never handed out.
  DenyUnmanaged,
};

template <class DocumentFlag>
bool InheritedCheck(const TInfo2Item& item, std::uint32_t bit, DocumentFlag document_flag, RootRule rule) {
  const bool unmanaged = rule == RootRule::GrantUnmanaged;
  // Iterative, so that deep folder trees cannot exhaust the stack.
  for (const TInfo2Item* p = &item;;) {
    if ((p->AccessDenyFlag & bit) != 0) return false;  // a deny on the way wins
    if ((p->AccessAllowFlag & bit) != 0) return true;
    const TInfo2Items* items = p->Items();
    if (items == nullptr) return unmanaged;
    if (const TInfo2Item* parent = items->GetOwner()) {
      p = parent;
      continue;
    }
    const IEntryDocument* document = items->PassFile();
    return document == nullptr ? unmanaged : document_flag(*document);
  }
}

}  // namespace

const TKVLAccessRights* FindActiveSeal(const IEntryDocument& document, const TInfo2Item& item) {
  if (!document.GetAccessPolicy()) return nullptr;
  const std::string user_id = document.GetUserID();
  for (const TKVLAccessRights& permission : document.GetAccessPermissions()) {
    if (AnsiSameText(permission.Issuer, user_id) || !permission.IsActive()) continue;
    if (!IsSealBlocking(permission.SealStatus)) continue;
    for (const TInfo2Item* p = &item; p != nullptr; p = p->ParentItem()) {
      // An item without a fingerprint cannot be named by a permission.
      if (!p->FingerPrint.empty() && IndexOfName(permission.ItemAllowRights.Lines, p->FingerPrint)) return &permission;
    }
  }
  return nullptr;
}

std::string_view SealStatusText(std::uint32_t status) {
  switch (status) {
    case kSealSealed: return "Sealed";
    case kSealWaiting: return "Waiting for Approval";
    case kSealApproved: return "Approval granted";
    case kSealBroken: return "Broken";
    default: return "Unsealed";
  }
}

std::uint16_t TInfo2Item::GetSealStatus() const {
  const IEntryDocument* document = Document();
  if (document == nullptr) return 0;
  const TKVLAccessRights* seal = FindActiveSeal(*document, *this);
  return seal == nullptr ? 0 : seal->SealStatus;
}

bool TInfo2Item::CanRead(bool check_seal) const {
  for (const TInfo2Item* p = this;; check_seal = true) {
    if (check_seal && IsSealBlocking(p->GetSealStatus())) return false;
    if ((p->AccessDenyFlag & kRightRead) != 0) return false;
    if ((p->AccessAllowFlag & kRightRead) != 0) return true;
    const TInfo2Items* items = p->Items();
    if (items == nullptr) return true;
    // A folder above is always asked with the seal check: a sealed folder hides what it holds
    // unless the entry itself is allowed to be read and the caller did not ask about seals.
    if (const TInfo2Item* parent = items->GetOwner()) {
      p = parent;
      continue;
    }
    const IEntryDocument* document = items->PassFile();
    return document == nullptr || document->GetCanRead();
  }
}

bool TInfo2Item::CanModify() const {
  return InheritedCheck(*this, kRightModify, [](const IEntryDocument& d) { return d.GetCanModify(); },
                        RootRule::GrantUnmanaged);
}

bool TInfo2Item::CanInsert() const {
  return InheritedCheck(*this, kRightInsert, [](const IEntryDocument& d) { return d.GetCanInsert(); },
                        RootRule::GrantUnmanaged);
}

bool TInfo2Item::CanDelete() const {
  return InheritedCheck(*this, kRightDelete, [](const IEntryDocument& d) { return d.GetCanDelete(); },
                        RootRule::GrantUnmanaged);
}

bool TInfo2Item::CanShare() const {
  return InheritedCheck(*this, kRightShare, [](const IEntryDocument& d) { return d.GetCanShare(); },
                        RootRule::GrantUnmanaged);
}

bool TInfo2Item::CanSeal() const {
  return InheritedCheck(*this, kRightSeal, [](const IEntryDocument& d) { return d.GetCanSeal(); },
                        RootRule::GrantUnmanaged);
}

bool TInfo2Item::CanSecondPass() const {
  return InheritedCheck(*this, kRightSecondPass, [](const IEntryDocument& d) { return d.GetCanSecondPass(); },
                        RootRule::GrantUnmanaged);
}

bool TInfo2Item::CanUse() const {
  // There is no document flag for access as such: the document's read flag stands for it.
  return InheritedCheck(*this, kRightAccess, [](const IEntryDocument& d) { return d.GetCanRead(); },
                        RootRule::DenyUnmanaged);
}

namespace {

// Contains needle, ignoring the case of ASCII letters.
bool ContainsText(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (SameTextAscii(text.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

}  // namespace

bool TInfo2Item::CanAutoComplete() const {
  if (Template.empty()) return false;
  switch (InfoClass()) {
    case icPassword:
    case icCreditCard:
    case icLicense:
    case icECCard: break;
    default: return false;
  }
  if (ContainsText(Template, "<USER>") && Login.empty()) return false;
  if (ContainsText(Template, "<PASS>") && Pass.empty()) return false;
  return CanRead(true);
}

}  // namespace kx
