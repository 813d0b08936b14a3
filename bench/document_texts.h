#pragma once
// The database documents the benchmarks load, save and parse: entries shaped like a team's
// database, saved once per size and mode and kept for the whole run.

#include <memory>
#include <string>

#include "core/base/key_types.h"
#include "core/storage/document/pass_file.h"

namespace kx::bench {

enum Mode : int { kPlain = 0, kCbc = 1, kZlibCbc = 2 };

extern const TKey256 kDocumentKey;

// entries in folders of folder_size (0: one folder), each with protected fields and a custom
// field; encrypted with CBC, compressed for kZlibCbc.
std::unique_ptr<TPassFile> MakeDocument(int entries, Mode mode, int folder_size = 500);

struct Files {
  std::string file;   // as saved in the mode
  std::string plain;  // the same document saved in clear: the body text the limits parse
};

// Made on first use and kept.
const Files& FilesOf(int entries, Mode mode, int folder_size = 500);

}  // namespace kx::bench
