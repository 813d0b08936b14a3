#pragma once
// A permission's rights on single entries and folders, as the entries tab edits them: lines
// "<fingerprint>=<bits>" in the permission's allow and deny lists, at most one per item (names
// compared ignoring case), never one with no bits. Plain functions, so the rules are tested
// without the tab.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "console/widgets/check_matrix.h"

namespace kx {

class TInfo2Item;
class TKVLAccessRights;
class TStrings;

// The bits of the item's line, nullopt without one (a value that is no number reads 0).
std::optional<std::uint32_t> ItemLineBits(const TStrings& lines, std::string_view fingerprint);

// Writes the item's masks into the permission: its lines replaced (left out when 0). For a
// folder, whatever it denies reaches everything below it: with Access denied every line of every
// item below goes; otherwise each item below loses the denied bits from its allow line (the line
// goes when nothing is left), and the folder's deny mask joins each deny line below (a line that
// then equals it says nothing of its own and goes). Only rights of the entry matrix count.
void StoreEntryRights(TKVLAccessRights& permission, const TInfo2Item& item, std::uint32_t allow, std::uint32_t deny);

// The entry matrix's rows for the selected item (nullptr: none): its own lines as checked boxes;
// every box usable, except below a folder the permission denies something on: those rights'
// rows, or every row when the folder denies Access, cannot be used.
std::vector<CheckMatrixRow> EntryMatrixRows(const TKVLAccessRights& permission, const TInfo2Item* item);

}  // namespace kx
