#pragma once
// The class library's binary component stream ("TPF0"), driven by the published-property
// descriptors. The settings storage writes itself in this form (enciphered), the mirror
// synchronisation list writes it plainly, and the legacy import reads old documents with it.
//
// Layout (numbers little-endian):
//   "TPF0", class name (short text), component name (short text),
//   properties: name (short text) + value, repeated; 0 ends them; 0 ends the child list.
// A short text is one length byte and that many bytes. Properties of a held object are named
// by their dotted path ("SMTPSettings.SMTPServer"); a string list is the extra property
// "<name>.Strings" holding a list of texts, written only when it has lines; a collection is a
// collection value holding one list of properties per item; properties a class streams
// itself (TDefinedProperty) follow its published ones.
//
// Writing skips what the descriptors call not stored or default: ordinals at their declared
// default, empty texts, 0 for floats and 64-bit integers, empty Variants, absent objects.
// Reading looks properties up by name (ASCII case ignored), leaves absent ones as they are,
// accepts every value kind that suits a property's type, and fails on a name the class does
// not have. Every reading error is an EComponentStreamError carrying the byte offset (the
// stream position) where the fault was found.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/base/exceptions.h"
#include "core/base/key_types.h"

namespace kx {

class Stream;
class TPersistent;

// The kind byte that starts every value.
enum class TValueType : std::uint8_t {
  vaNull = 0,         // nothing; also ends a list, a collection and the properties
  vaList = 1,         // values until vaNull
  vaInt8 = 2,         // 1 byte, signed
  vaInt16 = 3,        // 2 bytes, signed
  vaInt32 = 4,        // 4 bytes, signed
  vaExtended = 5,     // 10 bytes, 80-bit x87 extended
  vaString = 6,       // length byte, then the bytes (the writer uses it for ASCII only)
  vaIdent = 7,        // a short text: an enumeration value's name
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,      // 4-byte length, then the bytes
  vaSet = 11,         // short texts until an empty one
  vaLString = 12,     // 4-byte length, then the bytes (ASCII from the writer)
  vaNil = 13,
  vaCollection = 14,  // items (each a vaList of properties, optionally after an integer) until vaNull
  vaSingle = 15,      // 4-byte IEEE single
  vaCurrency = 16,    // 8-byte integer, ten-thousandths
  vaDate = 17,        // 8-byte double
  vaWString = 18,     // 4-byte length in UTF-16 code units, then UTF-16LE
  vaInt64 = 19,       // 8 bytes, signed
  vaUTF8String = 20,  // 4-byte length in bytes, then UTF-8
  vaDouble = 21,      // 8-byte double
};

inline constexpr std::array<char, 4> kComponentStreamSignature = {'T', 'P', 'F', '0'};

// A malformed or unreadable component stream: truncated data, an unknown property name, a
// value kind or value that does not suit its property.
class EComponentStreamError : public EReadError {
public:
  EComponentStreamError(const std::string& message, std::uint64_t offset);
  // The stream position at which the fault was found.
  std::uint64_t Offset() const { return offset_; }
  // The message without the offset.
  const std::string& Reason() const { return reason_; }

private:
  std::string reason_;
  std::uint64_t offset_;
};

// Writes root as a component stream at the stream's position: the signature, root's class
// name, its Name when it is a component (else empty), its properties and the two end bytes.
// Raises EWriteError for a name longer than 255 bytes or an object nested too deep.
void WriteComponentStream(Stream& stream, const TPersistent& root);

// Reads a component stream from the stream's position into root (an existing object): the
// class name is read and ignored, the component name is taken over when root is a component.
// Ends with root's Loaded when it is a component, and leaves the stream just after the
// stream's last byte. On failure what was read before stays in root.
void ReadComponentStream(Stream& stream, TPersistent& root);

// The 80-bit x87 extended form of a double (exact) and back (rounded to nearest).
using TExtended80 = std::array<Byte, 10>;
TExtended80 DoubleToExtended(double value);
double ExtendedToDouble(std::span<const Byte, 10> bytes);

}  // namespace kx
