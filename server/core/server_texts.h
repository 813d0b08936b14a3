#pragma once
// The server's translation table: every user-visible text by its identifier ("IDS_616",
// "strSReady"), with an English and a German column. The active language is held as an
// immutable snapshot that a language change replaces whole, so a thread that took the
// snapshot reads one language throughout.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "server/core/snapshot_slot.h"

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

// Fills a translated pattern: each "%s" or "%d" takes the next argument in order, "%%" gives
// "%". Missing arguments leave the rest empty; the arguments are never read as patterns.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);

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
