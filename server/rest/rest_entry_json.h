#pragma once
// The JSON forms of entries that the REST entry commands read and write: the short form of
// lists, the full form of "read", and the body of "add" and "modify" applied to an entry. Every
// value is written as a string, keys in a fixed order (ordered_json); dates are the stored local
// values written "yyyy-mm-ddThh:nn:ss.zzzZ".
//
// Nothing here takes a lock: the caller holds the database's lock around every call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/date_time.h"
#include "core/base/secure_string.h"

namespace kx {

class TInfo2Item;
class TPassFile;

// "ico<n>.png" of the entry's kind (a folder 3).
std::string IconFileName(const TInfo2Item& entry);
// Four letters from "X---": R read (with the seal check), M modify, I insert, D delete, as the
// document's rights for the current user say.
std::string RightsToText(const TInfo2Item& entry);

// "yyyy-mm-ddThh:nn:ss.zzzZ" of a stored local value.
std::string JSONDateText(TDateTime value);
// Reads "yyyy-mm-dd", optionally followed by "Thh:nn", ":ss", ".z..." and "Z"; nullopt otherwise.
std::optional<TDateTime> JSONDateValue(std::string_view text);

// A TAN amount (1/10,000 units) in the server language's number format, two decimals ('.' in
// English, ',' in German); reading takes either separator.
std::string TANAmountToJSON(std::int64_t amount, int language);
std::optional<std::int64_t> TANAmountFromJSON(std::string_view text);

nlohmann::ordered_json EntryToShortJSON(const TInfo2Item& entry);

// The full entry. Its password is read behind its second password, which secondeye must open
// (else EKXForbidden "Invalid second password").
nlohmann::ordered_json EntryToJSON(TInfo2Item& entry, const SecureString& secondeye, int language,
                                   const std::string& invalid_second_password);

// What JSONToEntry needs besides the body.
struct TJSONToEntryOptions {
  const SecureString* secondeye = nullptr;
  // The caller's rights include 0x80000 (needed to set, change or remove a second password).
  bool may_change_second_password = false;
  // "add": a given fingerprint is taken only when it is a GUID the document does not hold;
  // "modify": the fingerprint never changes.
  bool new_entry = false;
  const TPassFile* document = nullptr;
  int language = 1;
  // The texts of the refusals.
  std::string invalid_second_password;  // IDS_27
};

// Applies the body to the entry, all or nothing as far as the body's own values go: the body is
// read and checked first (a malformed member raises EKXBadRequest with message 13), the second
// password checked (EKXForbidden), and only then is the entry changed. The body object gets
// "fingerprint", "date" and "icon" as they now are.
void JSONToEntry(nlohmann::ordered_json& body, TInfo2Item& entry, const TJSONToEntryOptions& options);

}  // namespace kx
