/*
 * Converts password entries to and from the JSON bodies of the REST interface. Going out,
 * EntryToShortJSON gives a summary and EntryToJSON the full entry, after checking the second
 * password; numbers and flags are written as text. Coming in, JSONToEntry has ReadChanges parse
 * the whole body into an EntryChanges, then checks the second password and the right to change it,
 * and only then writes to the entry. A key missing from the body leaves that part of the entry as
 * it was. The date and amount helpers serve both directions, so a format change in one needs its
 * counterpart changed too.
 */
#include "server/rest/rest_entry_json.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/base/fingerprint.h"
#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/document/tan_amount.h"
#include "platform/os_error_text.h"
#include "server/core/entry_changes.h"
#include "server/rest/rest_errors.h"

namespace kx {

namespace {

// Fields with these names hold their date as the text of a whole day number. ReadChanges converts
// to that form and EntryToJSON converts back, so a name added here changes both directions.
constexpr std::string_view kDateFields[] = {"IDS_LicensePurchaseDate", "IDS_IdentityBirthDate"};

bool IsDateField(std::string_view name) {
  for (const auto field : kDateFields) {
    if (SameTextAscii(name, field)) return true;
  }
  return false;
}

// The noreturn mark matters: TextOf ends in this call without a return value, and callers
// dereference optionals right after a check that ends here.
[[noreturn]] void BadBody(int language) { throw EKXBadRequest(SysErrorMessage(ERROR_INVALID_DATA, language)); }

std::string Flag(bool value) { return value ? "1" : "0"; }

// An integer given as a JSON number or as a numeric text.
std::optional<std::int64_t> IntegerOf(const nlohmann::ordered_json& value) {
  // Gives nullopt for anything that is not a whole number; each caller decides whether that is an
  // error or a default.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // A float counts only when it has no fraction: 3.0 gives 3, 3.5 gives nullopt. The bound lies
    // just under 2^53, up to which a double holds every integer exactly, and keeps the cast within
    // range.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
    return std::nullopt;
  }
  if (value.is_string()) return TextToInt(TrimBlanks(value.get<std::string>()));
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return std::nullopt;
}

// A member that must be text; numbers and Booleans are taken as their text, null as "".
std::string TextOf(const nlohmann::ordered_json& value, int language) {
  // Floats, arrays and objects fall through to BadBody, so even 2.0 is refused where text is
  // expected.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  if (value.is_number_integer()) return IntToText(value.get<std::int64_t>());
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  BadBody(language);
}

// Returns a pointer into body, or nullptr when the key is absent. A key that is present with a
// JSON null still gives a pointer, so callers that treat null as absent must test for it.
const nlohmann::ordered_json* Member(const nlohmann::ordered_json& body, const char* key) {
  const auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

// Saturates instead of wrapping: 5000000000 becomes 2147483647.
std::int32_t ClampInt32(std::int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

struct FieldChange {
  std::string name;
  std::string value;
};
// The defaults stand for keys the body leaves out. A used of 0 means no date of use, which
// EntryToJSON writes as an empty text.
struct TANChange {
  std::string number, value, ccode, comment;
  TDateTime used = 0;
  std::int64_t amount = 0;
};

// The body read and checked before anything of the entry changes.
struct EntryChanges {
  // An empty optional means the key was not sent and the entry keeps its value. An optional
  // holding an empty text or list is a real change that clears the value.
  std::optional<std::int64_t> item_class;
  bool second_password = false;
  SecureString new_second_password;
  std::optional<std::string> name, finger_print, url, login, pass, comment;
  std::optional<std::string> tags, author, category, template_, paramstr, loginid, passid;
  std::optional<std::int32_t> importance;
  std::optional<std::int64_t> acm, donotaddon, markassafe, safemode;
  std::optional<TDateTime> expiry;
  std::optional<std::vector<std::string>> urls;
  std::optional<std::vector<FieldChange>> fields;
  std::optional<std::vector<TANChange>> tans;

  // Wipes the texts that may hold secrets on every way out, including when ReadChanges or
  // JSONToEntry throws halfway.
  ~EntryChanges() {
    for (auto* text : {&pass, &login, &url, &comment}) {
      if (*text) WipeString(**text);
    }
    if (fields) {
      for (auto& f : *fields) WipeString(f.value);
    }
    if (tans) {
      for (auto& t : *tans) WipeString(t.value);
    }
  }
};

// Touches no entry, so a malformed body is refused while the entry is still unchanged. Some bad
// values raise BadBody, others fall back to a default, as noted at each key.
EntryChanges ReadChanges(const nlohmann::ordered_json& body, int language) {
  if (!body.is_object()) BadBody(language);
  EntryChanges c;
  if (const auto* v = Member(body, "itemclass")) {
    // -1 stands for a group, 0 and up for an entry class. The range check here is what allows
    // JSONToEntry to cast the number to TInfoClass.
    c.item_class = IntegerOf(*v);
    if (!c.item_class || *c.item_class < -1 || *c.item_class > icCertificate) BadBody(language);
  }
  if (const auto* v = Member(body, "hash")) {
    (void)TextOf(*v, language);
    // The presence of "hash" is what asks for a second password change; its value is only checked
    // to be text. A "secondpass" without "hash" is ignored, and a "hash" without "secondpass"
    // leaves the new password empty.
    c.second_password = true;
    if (const auto* p = Member(body, "secondpass")) c.new_second_password = SecureString(TextOf(*p, language));
  }
  const std::pair<const char*, std::optional<std::string>*> texts[] = {
      {"name", &c.name},         {"fingerprint", &c.finger_print}, {"url", &c.url},
      {"login", &c.login},       {"pass", &c.pass},                {"comment", &c.comment},
      {"tags", &c.tags},         {"author", &c.author},            {"category", &c.category},
      {"template", &c.template_}, {"paramstr", &c.paramstr},       {"loginid", &c.loginid},
      {"passid", &c.passid},
  };
  for (const auto& [key, target] : texts) {
    if (const auto* v = Member(body, key)) *target = TextOf(*v, language);
  }
  // A value that is not a whole number, null included, gives importance 1 and no error.
  if (const auto* v = Member(body, "importance")) c.importance = ClampInt32(IntegerOf(*v).value_or(1));
  const std::pair<const char*, std::optional<std::int64_t>*> integers[] = {
      {"acm", &c.acm}, {"donotaddon", &c.donotaddon}, {"markassafe", &c.markassafe}, {"safemode", &c.safemode}};
  for (const auto& [key, target] : integers) {
    if (const auto* v = Member(body, key)) *target = IntegerOf(*v).value_or(0);
  }
  // An unknown method falls back to the default instead of failing the request, and the later cast
  // to TAutoCompleteMethod stays within the enum.
  if (c.acm && (*c.acm < acDefault || *c.acm > acWM1)) c.acm = acDefault;
  if (const auto* v = Member(body, "expirydate")) {
    const std::string text = TrimBlanks(TextOf(*v, language));
    // Empty or null means no expiry, which differs from leaving the key out: that keeps the
    // present date.
    if (text.empty()) {
      c.expiry = kNeverExpires;
    } else {
      c.expiry = JSONDateValue(text);
      if (!c.expiry) BadBody(language);
    }
  }
  // Null counts as absent for the three lists, while an empty array is kept as an empty list and
  // later removes what the entry has.
  if (const auto* v = Member(body, "urls"); v != nullptr && !v->is_null()) {
    if (!v->is_array()) BadBody(language);
    c.urls.emplace();
    for (const auto& u : *v) c.urls->push_back(TextOf(u, language));
  }
  if (const auto* v = Member(body, "fields"); v != nullptr && !v->is_null()) {
    if (!v->is_array()) BadBody(language);
    c.fields.emplace();
    for (const auto& f : *v) {
      if (!f.is_object()) BadBody(language);
      FieldChange field;
      if (const auto* n = Member(f, "name")) field.name = TextOf(*n, language);
      if (const auto* n = Member(f, "value")) field.value = TextOf(*n, language);
      if (IsDateField(field.name)) {
        const auto date = JSONDateValue(TrimBlanks(field.value));
        // Stores only the day: a parsed value of 45413.75 becomes "45413". A text that is not a
        // date becomes empty and does not fail the request.
        field.value = date ? IntToText(static_cast<std::int64_t>(std::floor(*date))) : std::string();
      }
      c.fields->push_back(std::move(field));
    }
  }
  if (const auto* v = Member(body, "tans"); v != nullptr && !v->is_null()) {
    if (!v->is_array()) BadBody(language);
    c.tans.emplace();
    for (const auto& t : *v) {
      if (!t.is_object()) BadBody(language);
      TANChange tan;
      if (const auto* n = Member(t, "number")) tan.number = TextOf(*n, language);
      if (const auto* n = Member(t, "value")) tan.value = TextOf(*n, language);
      if (const auto* n = Member(t, "ccode")) tan.ccode = TextOf(*n, language);
      if (const auto* n = Member(t, "comment")) tan.comment = TextOf(*n, language);
      if (const auto* n = Member(t, "used")) {
        const std::string text = TrimBlanks(TextOf(*n, language));
        // Blank means not used and leaves 0; any other text must parse as a date or the whole body
        // is refused.
        if (!text.empty()) {
          const auto used = JSONDateValue(text);
          if (!used) BadBody(language);
          tan.used = *used;
        }
      }
      if (const auto* n = Member(t, "amount")) {
        // TextOf refuses floats, so a JSON number is taken through dump instead: 12.5 arrives as
        // "12.5". An amount that cannot be parsed counts as 0.
        const std::string text = n->is_number() ? n->dump() : TextOf(*n, language);
        tan.amount = TANAmountFromJSON(text).value_or(0);
      }
      c.tans->push_back(std::move(tan));
    }
  }
  return c;
}

}  // namespace

std::string IconFileName(const TInfo2Item& entry) {
  int index = 0;
  // The group test comes first, so a group gets its icon whatever its info class says. Classes
  // without a case of their own get ico0.png.
  if (entry.IsGroup) {
    index = 3;
  } else {
    switch (entry.InfoClass()) {
      case icCreditCard: index = 49; break;
      case icLicense: index = 51; break;
      case icIdentity: index = 52; break;
      case icInformation: index = 53; break;
      case icECCard: index = 60; break;
      case icEncryptedFile:
      case icDocument: index = 61; break;
      case icRDP:
      case icPuTTy:
      case icTeamViewer: index = 100; break;
      default: index = 0; break;
    }
  }
  return "ico" + std::to_string(index) + ".png";
}

std::string RightsToText(const TInfo2Item& entry) {
  // Each right has a fixed position, and a missing one keeps its placeholder: an entry that can be
  // read and modified but takes no inserts or deletes gives "RM--". An X in front means not
  // readable.
  std::string text = "X---";
  if (entry.CanRead(true)) text[0] = 'R';
  if (entry.CanModify()) text[1] = 'M';
  if (entry.CanInsert()) text[2] = 'I';
  if (entry.CanDelete()) text[3] = 'D';
  return text;
}

std::string JSONDateText(TDateTime value) {
  DateParts p;
  try {
    // The value is brought to a storable one before decoding. If that still throws, default parts
    // are printed, so a damaged date in one entry does not stop the whole answer.
    p = DecodeDateTime(NearestStorableDateTime(value));
  } catch (const std::exception&) {
    p = DateParts{};
  }
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.millisecond);
  return text;
}

// Accepts a date alone, or one followed by T or a blank and hh:mm, then optional seconds, an
// optional fraction after the seconds, and an optional Z. Anything else gives nullopt.
std::optional<TDateTime> JSONDateValue(std::string_view text) {
  auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
    // The length test comes before any character is read, so callers may ask for positions beyond
    // the end. Signs and blanks are not digits and fail.
    if (at + count > text.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  DateParts p;
  const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2);
  // The digit results are tested first: a day found at position 8 proves ten characters, so
  // reading positions 4 and 7 stays inside the text.
  if (!y || !mo || !d || text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  p.year = *y;
  p.month = *mo;
  p.day = *d;
  std::size_t at = 10;
  if (at < text.size() && (text[at] == 'T' || text[at] == 't' || text[at] == ' ')) {
    const auto h = digits(at + 1, 2), mi = digits(at + 4, 2);
    if (!h || !mi || text[at + 3] != ':') return std::nullopt;
    p.hour = *h;
    p.minute = *mi;
    // Skips the separator and hh:mm, six characters, so the index goes from 10 to 16, where a
    // colon would start the seconds.
    at += 6;
    if (at < text.size() && text[at] == ':') {
      const auto s = digits(at + 1, 2);
      if (!s) return std::nullopt;
      p.second = *s;
      at += 3;
      if (at < text.size() && text[at] == '.') {
        ++at;
        int ms = 0, places = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
          // Only the first three places count, the rest are read and dropped: .123456 gives 123.
          if (places < 3) ms = ms * 10 + (text[at] - '0');
          ++places;
          ++at;
        }
        if (places == 0) return std::nullopt;
        // Pads short fractions to thousandths: .5 starts as 5 with one place and grows to 50, then
        // 500.
        for (; places < 3; ++places) ms *= 10;
        p.millisecond = ms;
      }
    }
  }
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) ++at;
  // Leftover text fails the parse, so an offset such as +02:00 is refused and not silently
  // ignored.
  if (at != text.size()) return std::nullopt;
  try {
    // The digits were checked only for form, not for range; parts that EncodeDateTime throws on
    // end as nullopt like any other bad text.
    return EncodeDateTime(p);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string TANAmountToJSON(std::int64_t amount, int language) {
  std::string text = TrimBlanks(TANAmountToText(amount));
  // Language 2 keeps the decimal comma; for every other language it becomes a point.
  // TANAmountFromJSON reads both, so either form can be sent back.
  if (language != 2) {
    for (char& c : text) {
      if (c == ',') c = '.';
    }
  }
  return text;
}

std::optional<std::int64_t> TANAmountFromJSON(std::string_view text) {
  std::string normal(text);
  // Points become commas before parsing, so "12.50" and "12,50" are read alike.
  for (char& c : normal) {
    if (c == '.') c = ',';
  }
  return TANAmountFromText(normal);
}

// The only form that carries the rights text. It leaves out the password, comment, fields and TANs
// and asks for no second password.
nlohmann::ordered_json EntryToShortJSON(const TInfo2Item& entry) {
  nlohmann::ordered_json j;
  j["name"] = entry.ID;
  j["fingerprint"] = entry.FingerPrint;
  j["rights"] = RightsToText(entry);
  j["itemclass"] = entry.IsGroup ? std::string("-1") : std::to_string(static_cast<int>(entry.InfoClass()));
  j["login"] = entry.GetLogin();
  j["url"] = entry.GetURL();
  j["importance"] = std::to_string(entry.Importance);
  j["date"] = JSONDateText(entry.CDate());
  j["icon"] = IconFileName(entry);
  j["secondeye"] = Flag(entry.SecondEye);
  j["hash"] = entry.Hash;
  return j;
}

nlohmann::ordered_json EntryToJSON(TInfo2Item& entry, const SecureString& secondeye, int language,
                                   const std::string& invalid_second_password) {
  // Must stay ahead of the first read of the contents, so that a wrong second password yields an
  // exception and no partial JSON.
  if (!entry.Hash.empty() && !entry.CheckSecondKey(secondeye)) throw EKXForbidden(invalid_second_password);
  nlohmann::ordered_json j;
  j["name"] = entry.ID;
  j["fingerprint"] = entry.FingerPrint;
  j["itemclass"] = entry.IsGroup ? std::string("-1") : std::to_string(static_cast<int>(entry.InfoClass()));
  j["login"] = entry.GetLogin();
  j["pass"] = entry.GetPass();
  j["url"] = entry.GetURL();
  j["importance"] = std::to_string(entry.Importance);
  j["date"] = JSONDateText(entry.CDate());
  j["comment"] = entry.GetComment();
  // Dates up to 1 and from kNeverExpires on are written as empty text. ReadChanges turns an empty
  // text into kNeverExpires, so an unset date sent back unchanged is stored as that.
  j["expirydate"] = entry.EDate > 1 && entry.EDate < kNeverExpires ? JSONDateText(entry.EDate) : std::string();
  j["tags"] = entry.Tags;
  j["author"] = entry.Author;
  j["category"] = entry.Category;
  j["icon"] = IconFileName(entry);
  j["secondeye"] = Flag(entry.SecondEye);
  j["hash"] = entry.Hash;
  // The key is there for the client to fill in; the second password itself is never sent.
  j["secondpass"] = "";
  j["template"] = entry.Template;
  j["acm"] = std::to_string(static_cast<int>(entry.ACM));
  j["paramstr"] = entry.ParamStr;
  j["loginid"] = entry.LoginId;
  j["passid"] = entry.PassId;
  j["donotaddon"] = Flag(entry.DoNotAddon);
  j["markassafe"] = Flag(entry.MarkAsSafe);
  j["safemode"] = Flag(entry.SafeMode);
  if (!entry.URLs.Lines.empty()) {
    // The reference points at the member inside j. An ordered_json keeps its members in a vector,
    // so adding another key to j may move them; finish with the reference before that. The same
    // holds for the two lists below.
    auto& urls = j["urls"] = nlohmann::ordered_json::array();
    for (const auto& url : entry.URLs.Lines) urls.push_back(url);
  }
  if (entry.Fields().Count() > 0) {
    auto& fields = j["fields"] = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < entry.Fields().Count(); ++i) {
      const TPswField& field = entry.Fields().Items(i);
      std::string value = field.GetValue();
      if (IsDateField(field.name)) {
        const auto day = TextToFloat(TrimBlanks(value), '.');
        // The stored day number is cut to midnight. An empty or unreadable value shows today's
        // date instead.
        value = JSONDateText(day && IsValidDateTime(*day) ? std::floor(*day) : std::floor(Now()));
      }
      nlohmann::ordered_json f;
      f["name"] = field.name;
      f["value"] = value;
      // The JSON object has its own copy by now, so the local one can be cleared.
      WipeString(value);
      fields.push_back(std::move(f));
    }
  }
  if (entry.TANs().Count() > 0) {
    auto& tans = j["tans"] = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < entry.TANs().Count(); ++i) {
      const TTANItem& tan = entry.TANs().Items(i);
      nlohmann::ordered_json t;
      t["number"] = tan.sNumber;
      t["value"] = tan.GetValue();
      t["used"] = tan.Used > 1 ? JSONDateText(tan.Used) : std::string();
      t["amount"] = TANAmountToJSON(tan.Amount, language);
      t["ccode"] = tan.CCode;
      t["comment"] = tan.Comment;
      tans.push_back(std::move(t));
    }
  }
  return j;
}

// Also writes to body: the final fingerprint, date and icon are put back for the caller.
void JSONToEntry(nlohmann::ordered_json& body, TInfo2Item& entry, const TJSONToEntryOptions& options) {
  const int language = options.language;
  // Parsing comes first because it throws on a bad body, which must happen before the entry is
  // touched.
  const EntryChanges c = ReadChanges(body, language);
  static const SecureString kNone;
  const SecureString& secondeye = options.secondeye != nullptr ? *options.secondeye : kNone;

  // Checks, before anything changes.
  if (!entry.Hash.empty() && !entry.CheckSecondKey(secondeye)) throw EKXForbidden(options.invalid_second_password);
  bool change_second_password = false;
  if (c.second_password) {
    std::string new_hash;
    TKey128 new_key{};
    HashSecondPassword(c.new_second_password, new_hash, new_key);
    // Sending the password the entry already has gives an equal hash and counts as no change, so
    // it needs no permission.
    change_second_password = new_hash != entry.Hash;
    // Only the hash is needed for the comparison; the key is cleared before the permission check
    // can throw.
    SecureZero(new_key.data(), new_key.size());
    if (change_second_password && !options.may_change_second_password) {
      throw EKXForbidden(SysErrorMessage(ERROR_ACCESS_DENIED, language));
    }
  }

  if (c.item_class) {
    if (*c.item_class == -1) {
      entry.IsGroup = true;
    } else if (!entry.IsGroup || entry.SubItems().Count() == 0) {
      // A folder with contents stays a folder.
      entry.IsGroup = false;
      entry.SetInfoClass(static_cast<TInfoClass>(*c.item_class));
    }
  }
  if (change_second_password) {
    TKey128 old_key{};
    const bool has_old = !entry.Hash.empty() && entry.SecondKey(old_key);
    // The old key is passed only when the entry has a second password and its key could be
    // obtained, otherwise null. The key is wiped before the result is tested, so the throw cannot
    // skip it.
    const bool changed = entry.ModifySecondKey(has_old ? &old_key : nullptr, c.new_second_password);
    SecureZero(old_key.data(), old_key.size());
    if (!changed) throw EKXForbidden(options.invalid_second_password);
  }
  if (c.name) entry.ID = *c.name;
  // A fingerprint from the client is taken only for a new entry, in GUID form, and when the given
  // document has no item with it. Otherwise it is ignored without an error, which keeps
  // fingerprints unique and those of existing entries fixed.
  if (options.new_entry && c.finger_print && IsGUIDText(*c.finger_print) && options.document != nullptr &&
      options.document->FindItem(*c.finger_print) == nullptr) {
    entry.FingerPrint = *c.finger_print;
  }
  if (entry.FingerPrint.empty()) entry.FingerPrint = CreateFingerPrint();
  // Each successful call stamps the entry, even when the body holds no changes; a "date" sent by
  // the client is not read.
  entry.SetCDate(Now());
  body["fingerprint"] = entry.FingerPrint;
  body["date"] = JSONDateText(entry.CDate());
  // Has to follow the item class change above, since the icon depends on group state and class.
  body["icon"] = IconFileName(entry);

  if (c.url) entry.SetURL(*c.url);
  if (c.login) entry.SetLogin(*c.login);
  if (c.pass) entry.SetPass(*c.pass);
  if (c.comment) entry.SetComment(*c.comment);
  if (c.importance) entry.Importance = *c.importance;
  if (c.tags) entry.Tags = *c.tags;
  if (c.author) entry.Author = *c.author;
  if (c.category) entry.Category = *c.category;
  if (c.template_) entry.Template = *c.template_;
  if (c.paramstr) entry.ParamStr = *c.paramstr;
  if (c.loginid) entry.LoginId = *c.loginid;
  if (c.passid) entry.PassId = *c.passid;
  if (c.acm) entry.ACM = static_cast<TAutoCompleteMethod>(*c.acm);
  if (c.donotaddon) entry.DoNotAddon = *c.donotaddon != 0;
  if (c.markassafe) entry.MarkAsSafe = *c.markassafe != 0;
  if (c.safemode) entry.SafeMode = *c.safemode != 0;
  if (c.expiry) entry.EDate = *c.expiry;
  // The lists are replaced as a whole, not merged: a client that wants to add one item must send
  // the existing ones too.
  if (c.urls) {
    entry.URLs.Lines.clear();
    for (const auto& url : *c.urls) AddSortedUnique(entry.URLs, url);
  }
  if (c.fields) {
    entry.Fields().Clear();
    for (const auto& f : *c.fields) {
      TPswField& field = entry.Fields().Add();
      field.name = f.name;
      field.SetValue(f.value);
    }
  }
  if (c.tans) {
    entry.TANs().Clear();
    for (const auto& t : *c.tans) {
      TTANItem& tan = entry.TANs().Add();
      tan.sNumber = t.number;
      tan.SetValue(t.value);
      tan.Used = t.used;
      tan.Amount = t.amount;
      tan.CCode = t.ccode;
      tan.Comment = t.comment;
    }
  }
}

}  // namespace kx
