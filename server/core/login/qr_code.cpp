#include "server/core/login/qr_code.h"

#include <png.h>
#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "core/base/exceptions.h"

namespace kx {

namespace {

constexpr int kQuietZone = 4;

struct QRcodeDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

struct QRinputDeleter {
  void operator()(QRinput* input) const { QRinput_free(input); }
};

// ASCII text: the encoder chooses the modes. Other text is UTF-8 in 8-bit mode behind an ECI
// header that says so; without it readers guess the character set, and guess wrong.
QRcode* Encode(const std::string& text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
  constexpr unsigned kEciUtf8 = 26;
  std::unique_ptr<QRinput, QRinputDeleter> input(QRinput_new2(0, QR_ECLEVEL_L));
  if (!input || QRinput_appendECIheader(input.get(), kEciUtf8) != 0 ||
      QRinput_append(input.get(), QR_MODE_8, static_cast<int>(text.size()),
                     reinterpret_cast<const unsigned char*>(text.data())) != 0) {
    return nullptr;
  }
  return QRcode_encodeInput(input.get());
}

// The modules with the quiet zone around them, one byte per module: 0 black, 255 white.
std::vector<Byte> ModuleBitmap(const QRcode& code, int& side) {
  side = code.width + 2 * kQuietZone;
  std::vector<Byte> bitmap(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 255);
  for (int y = 0; y < code.width; ++y) {
    for (int x = 0; x < code.width; ++x) {
      // Bit 0 of each module byte is its colour; the other bits describe its role.
      if ((code.data[y * code.width + x] & 1) != 0) {
        bitmap[static_cast<std::size_t>((y + kQuietZone) * side + x + kQuietZone)] = 0;
      }
    }
  }
  return bitmap;
}

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<Byte>*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    out->insert(out->end(), data, data + length);
  } catch (...) {
    failed = true;
  }
  // libpng leaves by longjmp; no C++ object of this frame is alive at that point.
  if (failed) png_error(png, "out of memory");
}

std::vector<Byte> EncodePng(const std::vector<Byte>& pixels, int size) {
  std::vector<Byte> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    throw Exception("The QR code image cannot be written");
  }
  png_set_write_fn(png, &out, AppendToVector, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) {
    png_write_row(png, pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(size));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

std::vector<Byte> GenerateQRCode(std::string_view text) {
  const std::string input(text);
  if (input.empty() || input.size() != std::strlen(input.c_str())) {
    throw Exception("A QR code needs a text without NUL characters");
  }
  std::unique_ptr<QRcode, QRcodeDeleter> code(Encode(input));
  if (!code) throw Exception(std::string("The text cannot be encoded as a QR code: ") + std::strerror(errno));

  int side = 0;
  const std::vector<Byte> modules = ModuleBitmap(*code, side);
  std::vector<Byte> image(static_cast<std::size_t>(kQRCodeImageSize) * kQRCodeImageSize);
  for (int y = 0; y < kQRCodeImageSize; ++y) {
    const int my = y * side / kQRCodeImageSize;
    for (int x = 0; x < kQRCodeImageSize; ++x) {
      const int mx = x * side / kQRCodeImageSize;
      image[static_cast<std::size_t>(y * kQRCodeImageSize + x)] = modules[static_cast<std::size_t>(my * side + mx)];
    }
  }
  return EncodePng(image, kQRCodeImageSize);
}

}  // namespace kx
