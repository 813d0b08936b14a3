#pragma once
// Telling database files apart by their first bytes: the XML document, its upper-case variant,
// the legacy binary form and the zip container.

#include <cstdint>
#include <filesystem>

namespace kx {

class Stream;

// Stored as ordinals.
enum TFileType : std::uint8_t {
  ftKVBD = 0,     // XML database document
  ftKVB = 1,      // legacy binary database
  ftKVBX = 2,     // XML database document with an upper-case root tag
  ftKVBE = 3,     // zip container
  ftUnknown = 4,  // anything else, or a stream that cannot be read
};

// Probes the first 64 bytes (missing bytes count as 0) from position 0 and sets the position
// back to 0. "PK" wins, then the legacy magic, then "<passwordfile", then "<PASSWORDFILE"
// (letter case significant). Never raises: a read error gives ftUnknown.
TFileType DetectFileType(Stream& stream) noexcept;
// Opens the file for reading and probes it; a file that cannot be opened raises EFileError.
TFileType DetectFileTypeOfFile(const std::filesystem::path& file_name);

}  // namespace kx
