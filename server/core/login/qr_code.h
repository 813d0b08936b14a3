#pragma once
// QR codes of the two-factor provisioning link, as PNG images.

#include <string_view>
#include <vector>

#include "core/base/key_types.h"

namespace kx {

inline constexpr int kQRCodeImageSize = 256;

// The text (UTF-8) as a QR code in a PNG image of 256 x 256 pixels, 8-bit grey: the encoder
// chooses the modes of ASCII text, other text is marked as UTF-8 (ECI 26); error correction
// level L, a quiet zone of 4 modules; black modules black,
// everything else white, each module stretched to the image size. Raises kx::Exception when the
// text cannot be encoded (empty, or too long for a QR code).
std::vector<Byte> GenerateQRCode(std::string_view text);

}  // namespace kx
