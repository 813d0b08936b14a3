/*
 * Draws square icons pixel by pixel, encodes them as PNG in memory and saves them to a folder. The
 * number alone decides the picture: it picks the tile's hue and the mark, and the finished RGBA
 * buffer goes through libpng into a byte vector. The export compares that vector with the file on
 * disk, which works because the same pixels give the same bytes as long as libpng and zlib stay
 * the same.
 */
#include "server/rest/entry_icons.h"

#include <png.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <fstream>
#include <iterator>
#include <string>

#include "core/base/atomic_file.h"
#include "core/base/exceptions.h"

namespace kx {

namespace {

using Rgba = std::array<std::uint8_t, 4>;

// A colour wheel position as RGB (saturation and value fixed).
Rgba Hue(int degrees, std::uint8_t alpha = 255) {
  // For degrees of zero or more, h counts 60-degree sectors and x is the channel that rises or
  // falls within one. At 90 degrees h is 1.5 and x is 0.5, so the colour becomes 140, 220, 60.
  const double h = (degrees % 360) / 60.0;
  const double x = 1 - std::fabs(std::fmod(h, 2) - 1);
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0: r = 1, g = x; break;
    case 1: r = x, g = 1; break;
    case 2: g = 1, b = x; break;
    case 3: g = x, b = 1; break;
    case 4: r = x, b = 1; break;
    default: r = 1, b = x; break;
  }
  auto level = [](double v) { return static_cast<std::uint8_t>(60 + v * 160); };
  return {level(r), level(g), level(b), alpha};
}

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Without a flush function libpng would use its default, which treats the I/O pointer as a FILE;
// here it is a vector.
void FlushNothing(png_structp) {}

std::vector<std::uint8_t> EncodeRgba(const std::vector<std::uint8_t>& pixels, int size) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back to this setjmp, so it has to run before the write
  // calls. png and info do not change after it and can still be released here.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    throw kx::Exception("The icon cannot be encoded.");
  }
  png_set_write_fn(png, &out, AppendToVector, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) {
    png_write_row(png, const_cast<png_bytep>(pixels.data() + static_cast<std::size_t>(y) * size * 4));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

std::vector<std::uint8_t> EntryIconPng(int n) {
  // A rounded tile in one of 30 hues with one of four marks (ring, bar, dot, cross), so that
  // every icon differs from the others.
  constexpr int size = kEntryIconSize;
  // Blocks 0 and 2 share their hues, so the mark must tell them apart. Icon 37 gets 444 + 6 = 450,
  // that is 90 degrees, with the bar. Icon 120 would repeat icon 2, so a larger count needs
  // another rule.
  const Rgba tile = Hue(n * 12 + (n / 30) * 6);
  const Rgba mark{255, 255, 255, 255};
  const int kind = (n / 30) % 4;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4, 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double cx = x - (size - 1) / 2.0, cy = y - (size - 1) / 2.0;
      // Rounded corners: outside a radius of 10 pixels from the inner square the pixel stays clear.
      const double dx = std::max(0.0, std::fabs(cx) - 20), dy = std::max(0.0, std::fabs(cy) - 20);
      // The centre lies at 31.5: in the middle rows column 2 has dx 9.5 and is drawn, column 1 has
      // 10.5 and stays transparent.
      if (dx * dx + dy * dy > 10.0 * 10.0) continue;
      const double r = std::sqrt(cx * cx + cy * cy);
      bool on_mark = false;
      switch (kind) {
        case 0: on_mark = r > 12 && r < 18; break;
        case 1: on_mark = std::fabs(cy) < 5 && std::fabs(cx) < 20; break;
        case 2: on_mark = r < 11; break;
        default: on_mark = (std::fabs(cx - cy) < 5 || std::fabs(cx + cy) < 5) && r < 20; break;
      }
      const Rgba& colour = on_mark ? mark : tile;
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * size + x) * 4];
      for (int c = 0; c < 4; ++c) p[c] = colour[c];
    }
  }
  return EncodeRgba(pixels, size);
}

void ExportEntryIcons(const std::filesystem::path& folder) noexcept {
  // An exception leaving a noexcept function would end the process. Icons written before a failure
  // stay in place.
  try {
    std::filesystem::create_directories(folder);
    for (int n = 0; n < kEntryIconCount; ++n) {
      const auto png = EntryIconPng(n);
      const auto path = folder / ("ico" + std::to_string(n) + ".png");
      // An icon already in place is left alone: a start writes only what changed.
      std::ifstream in(path, std::ios::binary);
      if (in && std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == png) {
        continue;
      }
      in.close();
      AtomicWriteFile(path, std::span<const std::uint8_t>(png), 0644);
    }
  } catch (...) {
  }
}

}  // namespace kx
