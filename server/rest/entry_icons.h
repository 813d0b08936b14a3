#pragma once
// The 120 entry icons the REST API serves (ico0.png to ico119.png, 64 x 64 pixels): pictures of
// our own, drawn here and written as PNG files on every start.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kx {

inline constexpr int kEntryIconCount = 120;
inline constexpr int kEntryIconSize = 64;

// Icon n (0 to 119) as a PNG image.
std::vector<std::uint8_t> EntryIconPng(int n);

// Creates the folder with its parents and writes every icon into it, replacing older ones. Any
// failure ends the export silently.
void ExportEntryIcons(const std::filesystem::path& folder) noexcept;

}  // namespace kx
