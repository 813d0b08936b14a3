/*
 * Reads and writes one item's rights as text lines in a permission's allow and deny lists, and
 * turns them into check matrix rows. StoreEntryRights writes the item's own lines first and then,
 * for a folder that denies something, walks the subtree to adjust the lines below. EntryMatrixRows
 * goes the other way, up through the parents, to find the denials that lock boxes. Both take the
 * set of rights from the same table.
 */
#include "console/permissions/entry_rights.h"

#include <string>

#include "console/widgets/rights_tables.h"
#include "core/base/number_text.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/entry_items.h"

namespace kx {

namespace {

std::uint32_t EntryBits() {
  std::uint32_t bits = 0;
  for (const RightsRow& row : EntryRightsTable()) bits |= row.bit;
  return bits;
}

std::string LineOf(std::string_view fingerprint, std::uint32_t bits) {
  return std::string(fingerprint) + "=" + std::to_string(bits);
}

// The item's line replaced by one with these bits, or removed for 0.
void PutLine(TStrings& lines, std::string_view fingerprint, std::uint32_t bits) {
  // The index is looked up afresh on each call, because an earlier removal shifts the lines behind
  // it.
  const auto index = IndexOfName(lines.Lines, fingerprint);
  if (bits == 0) {
    if (index) lines.Lines.erase(lines.Lines.begin() + static_cast<std::ptrdiff_t>(*index));
    return;
  }
  if (index) {
    lines.Lines[*index] = LineOf(fingerprint, bits);
  } else {
    lines.Add(LineOf(fingerprint, bits));
  }
}

// Visits parents before their children and leaves out the folder itself. The visitor may change
// the permission's lines but not the tree being walked.
void ForEachBelow(const TInfo2Item& folder, const std::function<void(const TInfo2Item&)>& visit) {
  const TInfo2Items& items = folder.SubItems();
  for (std::size_t i = 0; i < items.Count(); ++i) {
    const TInfo2Item& item = items.Items(i);
    visit(item);
    if (item.IsGroup) ForEachBelow(item, visit);
  }
}

}  // namespace

std::optional<std::uint32_t> ItemLineBits(const TStrings& lines, std::string_view fingerprint) {
  const auto value = ValueOfName(lines.Lines, fingerprint);
  if (!value) return std::nullopt;
  const auto number = TextToInt(*value);
  // An unreadable value counts as an existing line with no bits, so StoreEntryRights drops it when
  // a folder above denies something.
  return number ? static_cast<std::uint32_t>(*number) : 0;
}

void StoreEntryRights(TKVLAccessRights& permission, const TInfo2Item& item, std::uint32_t allow, std::uint32_t deny) {
  const std::uint32_t entry_bits = EntryBits();
  // Bits outside the table are cut before storing, so a mask made only of such bits removes the
  // line.
  allow &= entry_bits;
  deny &= entry_bits;
  PutLine(permission.ItemAllowRights, item.FingerPrint, allow);
  PutLine(permission.ItemDenyRights, item.FingerPrint, deny);
  // Only a denial spreads downwards; a folder's allow mask leaves the lines below untouched.
  if (!item.IsGroup || deny == 0) return;
  ForEachBelow(item, [&](const TInfo2Item& below) {
    if ((deny & kRightAccess) != 0) {
      PutLine(permission.ItemAllowRights, below.FingerPrint, 0);
      PutLine(permission.ItemDenyRights, below.FingerPrint, 0);
      return;
    }
    if (const auto bits = ItemLineBits(permission.ItemAllowRights, below.FingerPrint)) {
      // With deny 0x2, an allow line of 0x3 becomes 0x1, and one of 0x2 becomes 0 and is removed.
      PutLine(permission.ItemAllowRights, below.FingerPrint, *bits & ~deny);
    }
    if (const auto bits = ItemLineBits(permission.ItemDenyRights, below.FingerPrint)) {
      const std::uint32_t merged = *bits | deny;
      // With a folder deny of 0x2, a line of 0x2 merges to 0x2 and goes, while one of 0x4 becomes
      // 0x6 and stays.
      PutLine(permission.ItemDenyRights, below.FingerPrint, merged == deny ? 0 : merged);
    }
  });
}

std::vector<CheckMatrixRow> EntryMatrixRows(const TKVLAccessRights& permission, const TInfo2Item* item) {
  const auto table = EntryRightsTable();
  std::vector<CheckMatrixRow> rows = MatrixRows(table);
  for (CheckMatrixRow& row : rows) {
    row.allow = row.deny = false;
    row.allow_enabled = row.deny_enabled = item != nullptr;
  }
  if (item == nullptr) return rows;
  const std::uint32_t allow = ItemLineBits(permission.ItemAllowRights, item->FingerPrint).value_or(0);
  const std::uint32_t deny = ItemLineBits(permission.ItemDenyRights, item->FingerPrint).value_or(0);
  // Rows and table are read by the same index, so MatrixRows must keep the table's order and
  // length.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    rows[r].allow = (allow & table[r].bit) != 0;
    rows[r].deny = (deny & table[r].bit) != 0;
  }
  // Starts at the parent, so the item's own denial never locks its own boxes.
  for (const TInfo2Item* folder = item->ParentItem(); folder != nullptr; folder = folder->ParentItem()) {
    const auto denied = ItemLineBits(permission.ItemDenyRights, folder->FingerPrint);
    if (!denied) continue;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if ((*denied & kRightAccess) != 0 || (*denied & table[r].bit) != 0) {
        rows[r].allow_enabled = rows[r].deny_enabled = false;
      }
    }
  }
  return rows;
}

}  // namespace kx
