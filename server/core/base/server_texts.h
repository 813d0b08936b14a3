#pragma once
// The server's translation table: every user-visible text by its identifier ("IDS_616",
// "strSReady"), with an English and a German column. The active language is held as an
// immutable snapshot that a language change replaces whole, so a thread that took the
// snapshot reads one language throughout.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "server/core/base/snapshot_slot.h"
#include "server/core/base/text_format.h"  // every translated pattern is filled with FormatText

namespace kx {

inline constexpr int kLanguageEnglish = 1;
inline constexpr int kLanguageGerman = 2;

// The texts of one language.
class ServerTexts {
public:
  // Raises kx::Exception for a language the table has no column for.
  explicit ServerTexts(int language);

  int Language() const { return language_; }
  // The text of the identifier; empty for an identifier the table lacks.
  std::string_view Text(std::string_view id) const;
  // The description of a server-log event id (GetEventText); empty for ids without one.
  std::string_view EventText(std::uint16_t event_id) const;

private:
  int language_;
};

// The text identifier of an event id's description, empty when the id has none.
std::string_view EventTextId(std::uint16_t event_id);

// The active language (the translation dispatcher) and its texts.
class ServerTranslator {
public:
  ServerTranslator() : current_(std::make_shared<const ServerTexts>(kLanguageEnglish)) {}

  std::shared_ptr<const ServerTexts> Current() const { return current_.Load(); }
  int ActiveLanguage() const { return Current()->Language(); }
  // Switches the language and with it every text (UpdateStrings). Raises kx::Exception for a
  // language without a column; the active language then stays.
  void SetActiveLanguage(int language);

private:
  SnapshotSlot<ServerTexts> current_;
};

}  // namespace kx
