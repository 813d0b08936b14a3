/*
 * Writes a document as XML and reads it back. WritePassFile puts a readable header before a body
 * that is either plain XML or optionally compressed, enciphered and Base64 text; ReadPassFile
 * undoes these steps in reverse order. The header has to be read first, because it tells how to
 * open the body. DocumentWriter and DocumentReader share element names and defaults: the writer
 * leaves out many values that the reader supplies itself, so a change to one needs the same change
 * in the other. Unreadable values fall back to defaults, while a broken structure raises an
 * exception.
 */
#include "core/storage/document/pass_file_xml.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/base/base64.h"
#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/base/fingerprint.h"
#include "core/base/number_text.h"
#include "core/base/stream.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/storage/classlib/string_helpers.h"
#include "core/storage/classlib/xml_view.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/crypto/protected_string.h"
#include "core/storage/crypto/stream_cipher.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/document/tan_amount.h"

namespace kx {

namespace {

// The largest size a compressed body may inflate to, 1 GiB unless set otherwise. It is atomic
// because one thread may change it while others load documents.
std::atomic<std::uint64_t> g_max_body_size{std::uint64_t{1} << 30};

constexpr std::string_view kApplicationName = "Kelvane";
// The iteration count meant by a file that has no kdfiterations element. The writer leaves out
// exactly this number and the reader puts it back, so a new value here would change how existing
// files are understood. It is not the initial value of the member, which is 0 and is therefore
// written.
constexpr std::int32_t kDefaultKdfIterationsInFile = 4096;

// ---------------------------------------------------------------------------------------------
// Value forms

// Escapes the five special characters without trimming: for identifiers and lists, whose
// legitimate values contain none of them, so their bytes do not change.
std::string EscapeRaw(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendXmlEscaped(out, s);
  return out;
}

// Bit sets are written as signed numbers: 0xFFFFFFFF becomes "-1" and 0xFFFFFFF1 becomes "-15".
// ParseCardinal turns them back into the same bits.
std::string Cardinal(std::uint32_t value) { return IntToText(static_cast<std::int32_t>(value)); }
std::string_view Bool(bool value) { return value ? "1" : "0"; }

// A number outside the 32-bit range is refused, not cut down: "2147483648" gives no value, where a
// plain cast would give a negative one.
std::optional<std::int32_t> ParseInt32(std::string_view text) {
  const auto value = TextToInt(text);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*value);
}

// An element the entry lacks reads as an empty text: the fallback without parsing.
std::int32_t IntOr(std::string_view text, std::int32_t fallback) {
  return text.empty() ? fallback : ParseInt32(text).value_or(fallback);
}

// The low 32 bits, so "-1" and "4294967295" give the same set.
std::optional<std::uint32_t> ParseCardinal(std::string_view text) {
  const auto value = TextToInt(text);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*value));
}

// Numbers are tried first, and any number but 0 is true, so "2" and "-1" both count as true. The
// words are accepted in any letter case. Other text, such as "yes", has no value and leaves the
// caller with its fallback.
std::optional<bool> ParseBool(std::string_view text) {
  if (const auto value = TextToInt(text)) return *value != 0;
  if (SameTextAscii(text, "true")) return true;
  if (SameTextAscii(text, "false")) return false;
  return std::nullopt;
}

bool BoolOr(std::string_view text, bool fallback) { return text.empty() ? fallback : ParseBool(text).value_or(fallback); }

// The decimal sign is a comma, as DocumentDateText writes it. Infinity and NaN are refused because
// a NaN would slip through later tests such as "less than 1", which are false for it.
std::optional<TDateTime> ParseDate(std::string_view text) {
  const auto value = TextToFloat(text, ',');
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return *value;
}

TDateTime DateOr(std::string_view text, TDateTime fallback) {
  return text.empty() ? fallback : ParseDate(text).value_or(fallback);
}

// An identifier read from a file: kept when valid; otherwise treated as absent and logged.
std::string CheckedIdentifier(std::string_view text, std::string_view what) {
  if (text.empty() || IsIdentifierText(text)) return std::string(text);
  // The message names the kind of value and leaves out the text itself, which may hold anything a
  // file can contain.
  DocumentLog("an invalid " + std::string(what) + " was dropped");
  return {};
}

// List lines read from a file; lines that fail the check are dropped and logged.
TStrings CheckedLines(std::string_view text, bool (*valid)(std::string_view), std::string_view what) {
  TStrings list;
  for (std::string& line : SplitLines(text)) {
    if (valid(line)) {
      list.Add(std::move(line));
    } else {
      DocumentLog("an invalid line of " + std::string(what) + " was dropped");
    }
  }
  return list;
}

bool ValidIdentifierLine(std::string_view line) { return IsIdentifierText(line); }

// ---------------------------------------------------------------------------------------------
// Writer

class DocumentWriter {
public:
  // Keeps references only, so document and stream must outlive the writer. The document is not
  // const because the export event receives it as a modifiable sender.
  DocumentWriter(TPassFile& document, MemoryStream& out) : doc_(document), out_(out) {}

  void Put(std::string_view text) { out_.WriteBuffer(text.data(), text.size()); }
  // The text goes out as it is; escaping is up to the caller. Free text needs EscapeXmlText,
  // identifiers and lists of them EscapeRaw, while numbers and dates need neither.
  void Element(std::string_view name, std::string_view text) {
    Put("<");
    Put(name);
    Put(">");
    Put(text);
    Put("</");
    Put(name);
    Put(">");
  }
  // Ends with a blank so that the next attribute, or the closing sign of the element, can follow
  // directly. The value must already be escaped, since a quote in it would end the attribute.
  void Attr(std::string_view name, std::string_view value) {
    Put(name);
    Put("=\"");
    Put(value);
    Put("\" ");
  }

  void WriteInner(bool encrypt) {
    // An enciphered body is parsed on its own after deciphering and so needs a root element of its
    // own. A plain body has the data element as its parent instead, and ReadInner is given
    // whichever of the two holds the sections.
    if (encrypt) Put("<encrypted>");
    Put("<passwords>");
    WriteItems(doc_.Passwords, false);
    Put("</passwords>");
    if (doc_.TrashCan.Count() > 0) {
      Put("<recyclebin>");
      WriteItems(doc_.TrashCan, true);
      Put("</recyclebin>");
    }
    if (doc_.Favorites.Count() > 0) Element("favorites", EscapeRaw(JoinLines(doc_.Favorites.Lines)));
    if (doc_.SitesToIgnore.Count() > 0) Element("sitestoignore", EscapeXmlText(JoinLines(doc_.SitesToIgnore.Lines)));
    if (doc_.Categories.Count() > 0) Element("categories", EscapeXmlText(JoinLines(doc_.Categories.Lines)));
    WriteHistory();
    WriteGlobalFields();
    WritePermissions();
    if (doc_.AccessAllow.Count() > 0) Element("accessallow", EscapeRaw(JoinLines(doc_.AccessAllow.Lines)));
    if (doc_.AccessDeny.Count() > 0) Element("accessdeny", EscapeRaw(JoinLines(doc_.AccessDeny.Lines)));
    // Written even when the policy is off, because a reader that finds no such element keeps the
    // rights its document already has.
    Put("<accesspolicy active=\"");
    Put(Bool(doc_.AccessPolicy));
    Put("\" rights=\"");
    Put(Cardinal(doc_.AccessRights));
    Put("\" limitdate=\"");
    // The reader takes a whole number of days here, so the fraction is cut: 45000.75 is written as
    // 45000. Bringing the date into the storable range first keeps the conversion to an integer
    // defined for extreme values.
    Put(IntToText(static_cast<std::int64_t>(std::trunc(NearestStorableDateTime(doc_.AccessLimitDate)))));
    Put("\"/>");
    if (doc_.LogAcess) Element("logaccess", "1");
    if (doc_.ReasonDelete) Element("reasondelete", "1");
    if (!doc_.OwnerID.empty()) Element("ownerid", EscapeRaw(doc_.OwnerID));
    if (!doc_.UserID.empty()) Element("userid", EscapeRaw(doc_.UserID));
    WritePolicy();
    WriteIcons();
    WriteGenTemplates();
    if (doc_.InfoClasses != kAllInfoClasses) Element("infoclasses", Cardinal(doc_.InfoClasses));
    if (encrypt) Put("</encrypted>");
  }

private:
  // The export filter: in the recycle bin an item of another user's deletion is left out
  // first; every item, there and elsewhere, then passes the event.
  bool Exported(const TInfo2Item& item, bool trash_root) {
    if (!doc_.OnExportItemEvent) return true;
    // Asked only for the items lying directly in the bin. DeletedBy is compared before the event
    // runs, so the event never sees another user's deletion.
    if (trash_root && !SameTextAscii(item.DeletedBy, doc_.UserID)) return false;
    bool allow = true;
    doc_.OnExportItemEvent(doc_, item, allow);
    return allow;
  }

  void WriteItems(const TInfo2Items& items, bool trash_root) {
    for (std::size_t i = 0; i < items.Count(); ++i) {
      const TInfo2Item& item = items.Items(i);
      // A folder that is refused takes everything below it along, as its children are never
      // visited.
      if (!Exported(item, trash_root)) continue;
      if (item.IsGroup) {
        Put("<group ");
        // The reader tells a folder from an entry by the presence of this attribute, not by the
        // element's name. It must therefore be written even for an empty name.
        Attr("name", EscapeXmlText(item.ID));
        Attr("fingerprint", EscapeRaw(item.FingerPrint));
        Attr("imageindex", IntToText(item.ImageIndex));
        Attr("imagecustom", Bool(item.ImageCustom));
        Attr("lastmod", DocumentDateText(item.CDate()));
        Attr("category", EscapeXmlText(item.Category));
        Attr("comments", EscapeXmlText(item.Comment));
        Put("hash=\"");
        Put(EscapeXmlText(item.Hash));
        Put("\">");
        // Items below a deleted folder are not deletions of their own: they skip the DeletedBy
        // test, and their sourceid and deletedby are not written.
        WriteItems(item.SubItems(), false);
        Put("</group>");
      } else {
        Put("<item>");
        WriteEntry(item, trash_root);
        // Old versions go through the same WriteEntry, which does not write history itself. A
        // history kept inside an old version is therefore not saved.
        if (item.HistoryItems().Count() > 0) {
          Put("<hitems>");
          for (std::size_t h = 0; h < item.HistoryItems().Count(); ++h) {
            Put("<hitem>");
            WriteEntry(item.HistoryItems().Items(h), false);
            Put("</hitem>");
          }
          Put("</hitems>");
        }
        Put("</item>");
      }
    }
  }

  // An empty text is left out, because the reader gives an empty text for a missing element. Flag
  // does the same for false.
  void Text(std::string_view name, const std::string& value) {
    if (!value.empty()) Element(name, EscapeXmlText(value));
  }
  void Flag(std::string_view name, bool value) {
    if (value) Element(name, "1");
  }

  // A value is left out when it equals what ReadEntry assumes for a missing element: importance 1,
  // rndtype 1, keephistory 2, image index -1. These numbers occur in both methods and must be
  // changed together, and even then files already written would be read differently.
  void WriteEntry(const TInfo2Item& e, bool trash_root) {
    Element("description", EscapeXmlText(e.ID));
    if (e.InfoClass() != icPassword) Element("type", IntToText(e.InfoClass()));
    Text("password", e.Pass);
    Text("username", e.Login);
    Text("url", e.URL);
    Text("comment", e.Comment);
    // Dates up to 1 count as not set. An entry without this element gets the time of loading as
    // its date.
    if (e.CDate() > 1) Element("lastmodified", DocumentDateText(e.CDate()));
    // A missing expiry date reads as kNeverExpires, so both an unset date and one at or beyond
    // that limit come back as "never".
    if (e.EDate > 1 && e.EDate < kNeverExpires) Element("expirydate", DocumentDateText(e.EDate));
    if (e.Importance != 1) Element("importance", IntToText(e.Importance));
    Element("fingerprint", EscapeRaw(e.FingerPrint));
    Flag("secondeye", e.SecondEye);
    Text("template", e.Template);
    if (e.ImageIndex != -1) Element("imageindex", IntToText(e.ImageIndex));
    Flag("imagecustom", e.ImageCustom);
    Text("paramstr", e.ParamStr);
    Text("category", e.Category);
    Text("custombrowser", e.CustomBrowser);
    if (e.ACM != acDefault) Element("autocompletemethod", IntToText(e.ACM));
    Text("loginid", e.LoginId);
    Text("passid", e.PassId);
    if (e.Created > 1) Element("created", DocumentDateText(e.Created));
    if (e.LastAccessed > 1) Element("lastaccessed", DocumentDateText(e.LastAccessed));
    Flag("donotaddon", e.DoNotAddon);
    Flag("markassafe", e.MarkAsSafe);
    Flag("safemode", e.SafeMode);
    if (e.RndType != 1) Element("rndtype", IntToText(e.RndType));
    Text("rndcustom", e.RndCustom);
    if (e.UsageCount > 0) Element("usagecount", IntToText(e.UsageCount));
    if (e.KeepHistory != 2) Element("keephistory", IntToText(e.KeepHistory));
    // Where an item came from and who deleted it matters only for the items lying directly in the
    // bin. Elsewhere both values are dropped on saving.
    if (trash_root) {
      if (!e.SourceID.empty()) Element("sourceid", EscapeRaw(e.SourceID));
      if (!e.DeletedBy.empty()) Element("deletedby", EscapeRaw(e.DeletedBy));
    }
    Text("tags", e.Tags);
    Text("author", e.Author);
    if (!e.OwnerID.empty()) Element("ownerid", EscapeRaw(e.OwnerID));
    Text("warnmsg", e.WarnMsg);
    if (e.WarnLvl != 0) Element("warnlvl", IntToText(e.WarnLvl));
    Text("warnverify", e.WarnVerify);
    Flag("serverrqrd", e.ServerRqrd);
    Text("secret", e.Secret);
    Text("hash", e.Hash);
    if (e.URLs.Count() > 0) {
      Put("<urls>");
      for (const std::string& url : e.URLs.Lines) Element("url", EscapeXmlText(url));
      Put("</urls>");
    }
    WriteFields(e.Fields());
    WriteTans(e.TANs());
    WriteAttachments(e.Attachments());
  }

  void WriteFields(const TPswFields& fields) {
    if (fields.Count() == 0) return;
    Put("<customfields>");
    for (std::size_t i = 0; i < fields.Count(); ++i) {
      const TPswField& f = fields.Items(i);
      Put("<field ");
      Attr("name", EscapeXmlText(f.name));
      if (!f.Value.empty()) Attr("value", EscapeXmlText(f.Value));
      if (!f.InputId.empty()) Attr("inputid", EscapeXmlText(f.InputId));
      // A field without this attribute reads as visible, so only the hidden state is written.
      if (!f.Visible) Attr("visible", "0");
      Put("/>");
    }
    Put("</customfields>");
  }

  void WriteTans(const TTANItems& tans) {
    if (tans.Count() == 0) return;
    Put("<tans>");
    for (std::size_t i = 0; i < tans.Count(); ++i) {
      const TTANItem& t = tans.Items(i);
      Put("<tan>");
      Element("number", EscapeXmlText(t.sNumber));
      Element("value", EscapeXmlText(t.Value));
      if (t.Used > 1) Element("used", DocumentDateText(t.Used));
      // An amount of 0 is what the reader assumes when the element is missing. Other amounts use
      // their own text form, which TANAmountFromText reads back.
      if (t.Amount > 0) Element("amount", TANAmountToText(t.Amount));
      Text("comment", t.Comment);
      Text("ccode", t.CCode);
      Put("</tan>");
    }
    Put("</tans>");
  }

  void WriteAttachments(const TAttachments& attachments) {
    if (attachments.Count() == 0) return;
    Put("<attachments>");
    for (std::size_t i = 0; i < attachments.Count(); ++i) {
      const TAttachment& a = attachments.Items(i);
      Put("<attachment>");
      Element("filename", EscapeXmlText(a.FileName));
      Text("originalpath", a.OriginalPath);
      if (a.LastModified > 1) Element("lastmodified", DocumentDateText(a.LastModified));
      Put("<data>");
      std::string data = Base64Encode(a.Data.Bytes());  // the file's content: wiped after use
      Put(data);
      WipeString(data);
      Put("</data></attachment>");
    }
    Put("</attachments>");
  }

  void WriteHistory() {
    if (doc_.MPHistoryItems.Count() == 0) return;
    Put("<mphistoryitems>");
    for (std::size_t i = 0; i < doc_.MPHistoryItems.Count(); ++i) {
      const TMPHistoryItem& h = doc_.MPHistoryItems.Items(i);
      Put("<item ");
      Attr("hash", EscapeRaw(h.Hash));
      Attr("created", DocumentDateText(h.Created));
      Put("/>");
    }
    Put("</mphistoryitems>");
  }

  void WriteGlobalFields() {
    if (doc_.GlobalFields.Count() == 0) return;
    Put("<globalfields>");
    for (std::size_t i = 0; i < doc_.GlobalFields.Count(); ++i) {
      const TPswField& f = doc_.GlobalFields.Items(i);
      Put("<field ");
      Attr("name", EscapeXmlText(f.name));
      // Unlike the fields of an entry, a global field always carries its value and its visibility,
      // even when they are empty or at the default.
      Attr("value", EscapeXmlText(f.Value));
      Attr("visible", Bool(f.Visible));
      Put("/>");
    }
    Put("</globalfields>");
  }

  void WritePermissions() {
    if (doc_.AccessPermissions.Count() == 0) return;
    Put("<accesspermissions>");
    for (const TKVLAccessRights& p : doc_.AccessPermissions) {
      Put("<permission ");
      Attr("id", EscapeRaw(p.ID));
      Attr("userid", EscapeRaw(p.UserID));
      Attr("attr", Cardinal(p.Attr));
      Attr("attrdeny", Cardinal(p.AttrDeny));
      Attr("issuer", EscapeRaw(p.Issuer));
      Attr("sealstatus", IntToText(p.SealStatus));
      Put(">");
      // A missing date reads as 0, so a permission without a start or an end keeps none after a
      // round trip.
      if (p.ValidFrom > 1) Element("validfrom", DocumentDateText(p.ValidFrom));
      if (p.ExpiryDate > 1) Element("expirydate", DocumentDateText(p.ExpiryDate));
      if (p.ItemAllowRights.Count() > 0) Element("iar", EscapeRaw(JoinLines(p.ItemAllowRights.Lines)));
      if (p.ItemDenyRights.Count() > 0) Element("idr", EscapeRaw(JoinLines(p.ItemDenyRights.Lines)));
      if (p.Approvers.Count() > 0) Element("approvers", EscapeRaw(JoinLines(p.Approvers.Lines)));
      Put("</permission>");
    }
    Put("</accesspermissions>");
  }

  void WritePolicy() {
    Put("<policyforce ");
    Attr("active", Bool(doc_.PolicyForce));
    Attr("dictionary", Bool(doc_.DictionaryCheck));
    Attr("minlength", IntToText(doc_.PolicyMinLength));
    Attr("includeatleast", Bool(doc_.PolicyIncludeAtLeast));
    Attr("mingroups", IntToText(doc_.PolicyMinGroups));
    Attr("selectedgroups", IntToText(doc_.PolicySelectedGroups));
    Attr("mustusesecondpass", Bool(doc_.MustUseSecondPass));
    Put("/>");
  }

  void WriteIcons() {
    if (doc_.IconItems.Count() == 0) return;
    Put("<iconitems>");
    for (std::size_t i = 0; i < doc_.IconItems.Count(); ++i) {
      const TIconItem& icon = doc_.IconItems.Items(i);
      Put("<icon crc=\"");
      Put(Cardinal(icon.CRC));
      Put("\" hidden=\"");
      Put(Bool(icon.Hidden));
      Put("\"><small>");
      // An icon without data gives an empty element, which the reader decodes to no bytes.
      Put(Base64Encode(icon.SmallData.Bytes()));
      Put("</small><large>");
      Put(Base64Encode(icon.LargeData.Bytes()));
      Put("</large></icon>");
    }
    Put("</iconitems>");
  }

  void WriteGenTemplates() {
    if (doc_.GenTemplates.Count() == 0) return;
    // Supplies the defaults to compare with. The reader also starts from a new template, so a
    // value equal to its default needs no element. A changed default in TGenTemplate would
    // therefore change the meaning of templates in existing files.
    const TGenTemplate fresh;
    Put("<gentemplates>");
    for (std::size_t i = 0; i < doc_.GenTemplates.Count(); ++i) {
      const TGenTemplate& t = doc_.GenTemplates.Items(i);
      Put("<gentemplate name=\"");
      Put(EscapeXmlText(t.TemplateName));
      Put("\">");
      auto flag = [&](std::string_view name, bool value, bool initial) {
        if (value != initial) Element(name, Bool(value));
      };
      auto number = [&](std::string_view name, std::int32_t value, std::int32_t initial) {
        if (value != initial) Element(name, IntToText(value));
      };
      auto text = [&](std::string_view name, const std::string& value, const std::string& initial) {
        // An emptied text whose default is not empty still gets an element, with nothing in it, so
        // the file records the difference.
        if (value != initial) Element(name, value.empty() ? std::string() : EscapeXmlText(value));
      };
      flag("useonlychars", t.UseOnlyChars, fresh.UseOnlyChars);
      text("useonlytext", t.UseOnlyText, fresh.UseOnlyText);
      flag("lower", t.Lower, fresh.Lower);
      number("lowerpos", t.LowerPos, fresh.LowerPos);
      flag("upper", t.Upper, fresh.Upper);
      number("upperpos", t.UpperPos, fresh.UpperPos);
      flag("numbers", t.Numbers, fresh.Numbers);
      number("numberspos", t.NumbersPos, fresh.NumbersPos);
      flag("special", t.Special, fresh.Special);
      number("specialpos", t.SpecialPos, fresh.SpecialPos);
      flag("additional", t.Additional, fresh.Additional);
      number("additionalpos", t.AdditionalPos, fresh.AdditionalPos);
      text("additionaltext", t.AdditionalText, fresh.AdditionalText);
      flag("forcepwd", t.ForcePwd, fresh.ForcePwd);
      flag("exclude2", t.Exclude2, fresh.Exclude2);
      // The reader starts from a new template but reads a missing text child as empty, so the
      // exclusion list is always written.
      Element("excludechars", t.ExcludeChars.empty() ? std::string() : EscapeXmlText(t.ExcludeChars));
      flag("noconsecutive", t.NoConsecutive, fresh.NoConsecutive);
      if (t.MaxLength > 0) Element("maxlength", IntToText(t.MaxLength));
      number("rounds", t.Rounds, fresh.Rounds);
      flag("checkdictionary", t.CheckDictionary, fresh.CheckDictionary);
      Put("</gentemplate>");
    }
    Put("</gentemplates>");
  }

  TPassFile& doc_;
  MemoryStream& out_;
};

// The header stays readable in an encrypted file, because the cipher mode, the compression and the
// key derivation must be known before the body can be opened. Anything added here can be read
// without the key.
std::string HeaderText(const TPassFile& d, bool encrypt) {
  std::string h;
  auto el = [&](std::string_view name, std::string_view text) {
    h += '<';
    h += name;
    h += '>';
    h += text;
    h += "</";
    h += name;
    h += '>';
  };
  auto text = [&](std::string_view name, const std::string& value) {
    if (!value.empty()) el(name, EscapeXmlText(value));
  };
  auto date = [&](std::string_view name, TDateTime value) {
    if (value > 1) el(name, DocumentDateText(value));
  };
  h += "<header>";
  el("application", kApplicationName);
  el("encrypted", Bool(encrypt));
  // WritePassFile compresses only on the encrypted path, so a plain file must say 0 whatever the
  // document's setting. As the reader copies this value into Compressed, the setting is lost when
  // a document is saved plain and loaded again.
  el("compressed", Bool(encrypt && d.Compressed));
  text("kxserver", d.KXServer);
  date("servertime", d.ServerTime);
  if (d.ServerPort > 0) el("serverport", IntToText(d.ServerPort));
  text("serveruser", d.ServerUser);
  if (d.Offline) el("offline", "1");
  el("authtype", IntToText(d.AuthType));
  el("enctype", IntToText(static_cast<int>(d.EncType)));
  el("kdftype", IntToText(d.KDFType));
  if (d.KDFIterations != kDefaultKdfIterationsInFile) el("kdfiterations", IntToText(d.KDFIterations));
  text("comments", d.Comments);
  // The number of the format being written, not the DataFormat the document was read with: saving
  // an older document moves it to the current format.
  el("dataformat", IntToText(kDocumentDataFormat));
  // Written even when it is 0, because the reader takes a missing element as "now". Left out, a
  // document that was never synchronized would appear to have been synchronized at the moment of
  // loading.
  el("lastsynctime", DocumentDateText(d.LastSyncTime));
  date("lastexpirycheck", d.LastExpiryCheck);
  date("lastmodified", d.LastModified);
  date("lastbackup", d.LastBackup);
  // The time of writing. It is there for information, as ReadHeader does not take it back.
  el("datetime", DocumentDateText(Now()));
  text("hint", d.Hint);
  el("fingerprint", EscapeRaw(d.FingerPrint));
  if (d.BackupInterval > 0) el("backupinterval", IntToText(d.BackupInterval));
  text("backuppath", d.BackupPath);
  // The one header value that passes through ProtectString. The result is written without trimming
  // so that UnprotectString gets the same bytes back.
  if (!d.BackupDisplayName.empty()) el("backupserver", EscapeRaw(ProtectString(d.BackupDisplayName)));
  if (d.BackupLocation != flLocal) el("backuplocation", IntToText(d.BackupLocation));
  if (d.LastShowEditPass) el("lastshoweditpass", "1");
  if (!d.KeepHistory) el("keephistory", "0");
  if (d.MaxHistory != kDefaultMaxHistory) el("maxhistory", IntToText(d.MaxHistory));
  if (d.RecycleKeepNumber != kDefaultRecycleKeepNumber) el("recyclekeepnumber", IntToText(d.RecycleKeepNumber));
  if (d.ImageIndex != -1) el("imageindex", IntToText(d.ImageIndex));
  if (d.ImageCustom) el("imagecustom", "1");
  text("hash", d.Hash);
  h += "</header>";
  return h;
}

// ---------------------------------------------------------------------------------------------
// Reader

// Entry elements in the order they are read, so one pass over an entry's children finds them.
enum EntryElement : std::uint8_t {
  eDescription, eType, ePassword, eUsername, eUrl, eComment, eLastModified, eExpiryDate, eImportance,
  eFingerPrint, eSecondEye, eTemplate, eImageIndex, eImageCustom, eParamStr, eCategory, eCustomBrowser,
  eACM, eLoginId, ePassId, eCreated, eLastAccessed, eDoNotAddon, eMarkAsSafe, eSafeMode, eRndType,
  eRndCustom, eUsageCount, eKeepHistory, eSourceID, eDeletedBy, eTags, eAuthor, eOwnerID, eWarnMsg,
  eWarnLvl, eWarnVerify, eServerRqrd, eSecret, eHash, eUrls, eCustomFields, eTans, eAttachments, eHItems,
  // Also the result for unknown names. The array in ReadEntry has one slot more than there are
  // elements, so unknown children land in that last slot, which is never read.
  eEntryElementCount
};

// The entry element of a name (ASCII case ignored), or eEntryElementCount. Names are looked up
// among those of the same length.
EntryElement EntryElementOf(std::string_view name) {
  struct Name {
    std::string_view text;
    EntryElement id;
  };
  static constexpr Name kNames[] = {
      {"description", eDescription}, {"type", eType}, {"password", ePassword}, {"username", eUsername},
      {"url", eUrl}, {"comment", eComment}, {"lastmodified", eLastModified}, {"expirydate", eExpiryDate},
      {"importance", eImportance}, {"fingerprint", eFingerPrint}, {"secondeye", eSecondEye},
      {"template", eTemplate}, {"imageindex", eImageIndex}, {"imagecustom", eImageCustom},
      {"paramstr", eParamStr}, {"category", eCategory}, {"custombrowser", eCustomBrowser},
      {"autocompletemethod", eACM}, {"loginid", eLoginId}, {"passid", ePassId}, {"created", eCreated},
      {"lastaccessed", eLastAccessed}, {"donotaddon", eDoNotAddon}, {"markassafe", eMarkAsSafe},
      {"safemode", eSafeMode}, {"rndtype", eRndType}, {"rndcustom", eRndCustom}, {"usagecount", eUsageCount},
      {"keephistory", eKeepHistory}, {"sourceid", eSourceID}, {"deletedby", eDeletedBy}, {"tags", eTags},
      {"author", eAuthor}, {"ownerid", eOwnerID}, {"warnmsg", eWarnMsg}, {"warnlvl", eWarnLvl},
      {"warnverify", eWarnVerify}, {"serverrqrd", eServerRqrd}, {"secret", eSecret}, {"hash", eHash},
      {"urls", eUrls}, {"customfields", eCustomFields}, {"tans", eTans}, {"attachments", eAttachments},
      {"hitems", eHItems}};
  // The length of "autocompletemethod", the longest name in the table. A longer name needs a
  // higher number here, or building the table would write past its end.
  constexpr std::size_t kLongest = 18;
  // Built once, at the first call, with one bucket for each length from 0 to 18. A lookup then
  // compares only the few names of the right length.
  static const auto by_length = [] {
    std::array<std::vector<Name>, kLongest + 1> table;
    for (const Name& n : kNames) table[n.text.size()].push_back(n);
    return table;
  }();
  // Has to come before the copy, since it protects both the 18-character buffer and the index into
  // the table. An empty name reaches bucket 0, which holds nothing, so the comparison of first
  // letters below never sees an empty key.
  if (name.size() > kLongest) return eEntryElementCount;
  char lower[kLongest];
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Folds only A to Z, independent of any locale. The names in the table must be written in
    // lower case, or they would never match.
    const char c = name[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  }
  const std::string_view key(lower, name.size());
  for (const Name& n : by_length[name.size()]) {
    // Comparing the first letter rejects most candidates of equal length before the whole text is
    // compared.
    if (n.text[0] == key[0] && n.text == key) return n.id;
  }
  return eEntryElementCount;
}

// Fills one document during one load. ReadHeader has to run before ReadInner: it sets the cipher
// number and the compression flag that DecryptBody asks for, and the encrypted flag that decides
// which exception a body without passwords raises.
class DocumentReader {
public:
  explicit DocumentReader(TPassFile& document) : doc_(document), now_(Now()) {}

  void ReadHeader(const TXmlView& header) {
    auto value = [&](std::string_view name) -> const TXmlView* { return header.Find(name); };
    auto text = [&](std::string_view name) { return header.GetChildValue(name); };
    const TXmlView* encrypted = value("encrypted");
    // A header that does not say whether the body is encrypted is read as encrypted, and so is one
    // with an unreadable value.
    encrypted_ = encrypted == nullptr ? true : BoolOr(encrypted->Text(), true);
    compressed_ = BoolOr(text("compressed"), false);
    doc_.Compressed = compressed_;
    doc_.KXServer = text("kxserver");
    doc_.ServerTime = DateOr(text("servertime"), 0);
    doc_.ServerPort = IntOr(text("serverport"), 0);
    doc_.ServerUser = text("serveruser");
    doc_.Offline = BoolOr(text("offline"), false);
    const std::int32_t auth = IntOr(text("authtype"), 0);
    // A number without a matching enumerator falls back to atPasswordOnly, so no undefined value
    // gets into the document.
    doc_.AuthType = auth >= atPasswordOnly && auth <= atAzure ? static_cast<TAuthenticationType>(auth) : atPasswordOnly;
    // The number is kept as read beside the document's EncType, which folds everything except 1
    // into ECB. Without it, DecryptBody could not tell an unknown mode such as 7 from a real 0.
    enc_type_ = IntOr(text("enctype"), 0);
    doc_.EncType = enc_type_ == 1 ? TEncryptionType::etAES_CBC : TEncryptionType::etAES_ECB;
    const std::int32_t kdf = IntOr(text("kdftype"), 0);
    doc_.KDFType = kdf >= 0 && kdf <= 255 ? static_cast<TKDFType>(kdf) : kdfLMD;
    doc_.KDFIterations = CheckPBKDF2Iterations(IntOr(text("kdfiterations"), kDefaultKdfIterationsInFile));
    doc_.Comments = text("comments");
    doc_.DataFormat = IntOr(text("dataformat"), 0);
    const TXmlView* sync = value("lastsynctime");
    doc_.LastSyncTime = DateOr(sync != nullptr ? sync->Text() : std::string_view(), Now());
    doc_.LastExpiryCheck = DateOr(text("lastexpirycheck"), 0);
    // A file without this date gives 0, replacing the construction time that a new document starts
    // with.
    doc_.LastModified = DateOr(text("lastmodified"), 0);
    doc_.LastBackup = DateOr(text("lastbackup"), 0);
    doc_.Hint = text("hint");
    // An invalid fingerprint leaves the text empty, and Loaded then gives the document a new one.
    doc_.FingerPrint = CheckedIdentifier(text("fingerprint"), "document fingerprint");
    doc_.BackupInterval = IntOr(text("backupinterval"), 0);
    doc_.BackupPath = text("backuppath");
    doc_.BackupDisplayName = UnprotectString(text("backupserver"));
    const std::int32_t location = IntOr(text("backuplocation"), 0);
    doc_.BackupLocation = location >= flLocal && location <= flHiDrive ? static_cast<TFileLocation>(location) : flLocal;
    // From here some fallbacks are the values the document already holds. They equal the class
    // defaults only in a newly made document: loading into one with KeepHistory off, from a file
    // that leaves the element out, would keep it off.
    doc_.LastShowEditPass = BoolOr(text("lastshoweditpass"), doc_.LastShowEditPass);
    doc_.KeepHistory = BoolOr(text("keephistory"), doc_.KeepHistory);
    doc_.MaxHistory = IntOr(text("maxhistory"), doc_.MaxHistory);
    // A history of 0 or fewer versions is replaced by the default of 7. For the recycle bin below,
    // 0 is a valid limit, and only negative numbers fall back, to 1000.
    if (doc_.MaxHistory < 1) doc_.MaxHistory = kDefaultMaxHistory;
    doc_.RecycleKeepNumber = IntOr(text("recyclekeepnumber"), doc_.RecycleKeepNumber);
    if (doc_.RecycleKeepNumber < 0) doc_.RecycleKeepNumber = kDefaultRecycleKeepNumber;
    doc_.ImageIndex = IntOr(text("imageindex"), -1);
    doc_.ImageCustom = BoolOr(text("imagecustom"), false);
    doc_.Hash = text("hash");
  }

  bool Encrypted() const { return encrypted_; }
  bool CompressedBody() const { return compressed_; }
  std::int32_t EncType() const { return enc_type_; }

  void ReadInner(const TXmlView& body) {
    const TXmlView* passwords = body.Find("passwords");
    if (passwords == nullptr) {
      // A wrong key gives bytes that hold no passwords section, so in an encrypted file this is
      // reported as a wrong password. In a plain file the same finding can only mean a wrong
      // format.
      if (encrypted_) throw EInvalidPassword();
      throw EInvalidFileFormat();
    }
    // Comes before the items are cleared, because the index holds plain pointers to them and would
    // otherwise point to destroyed objects. It stays empty here; Loaded fills it again.
    doc_.ClearIndex();
    doc_.Passwords.Clear();
    ReadItems(*passwords, doc_.Passwords);
    doc_.TrashCan.Clear();
    if (const TXmlView* bin = body.Find("recyclebin")) ReadItems(*bin, doc_.TrashCan);
    doc_.Favorites = CheckedLines(body.GetChildValue("favorites"), ValidIdentifierLine, "favorites");
    doc_.SitesToIgnore.Clear();
    for (std::string& line : SplitLines(body.GetChildValue("sitestoignore"))) {
      // Lines are added one at a time, so the list ends up sorted and without duplicates whatever
      // order the file has.
      AddSortedUnique(doc_.SitesToIgnore, std::move(line));
    }
    doc_.Categories.Clear();
    for (std::string& line : SplitLines(body.GetChildValue("categories"))) {
      AddSortedUnique(doc_.Categories, std::move(line));
    }
    // Sections looked up with Find leave the document's present values in place when they are
    // missing. The lists taken from GetChildValue, such as favorites and accessallow, become empty
    // instead.
    if (const TXmlView* history = body.Find("mphistoryitems")) ReadMPHistory(*history);
    if (const TXmlView* fields = body.Find("globalfields")) ReadGlobalFields(*fields);
    doc_.AccessAllow = CheckedLines(body.GetChildValue("accessallow"), IsRightsLine, "accessallow");
    doc_.AccessDeny = CheckedLines(body.GetChildValue("accessdeny"), IsRightsLine, "accessdeny");
    if (const TXmlView* policy = body.Find("accesspolicy")) {
      doc_.AccessPolicy = BoolOr(policy->GetAttribute("active"), doc_.AccessPolicy);
      // Missing or unreadable rights keep the document's present bits, whereas a missing limit
      // date becomes 0.
      doc_.AccessRights = ParseCardinal(policy->GetAttribute("rights")).value_or(doc_.AccessRights);
      doc_.AccessLimitDate = IntOr(policy->GetAttribute("limitdate"), 0);
    }
    if (const TXmlView* permissions = body.Find("accesspermissions")) ReadPermissions(*permissions);
    doc_.OwnerID = CheckedIdentifier(body.GetChildValue("ownerid"), "owner identifier");
    doc_.UserID = CheckedIdentifier(body.GetChildValue("userid"), "user identifier");
    if (const TXmlView* log = body.Find("logaccess")) {
      if (const auto value = ParseInt32(log->Text())) doc_.LogAcess = *value != 0;
    }
    if (const TXmlView* reason = body.Find("reasondelete")) {
      if (const auto value = ParseInt32(reason->Text())) doc_.ReasonDelete = *value != 0;
    }
    if (const TXmlView* policy = body.Find("policyforce")) ReadPolicy(*policy);
    if (const TXmlView* templates = body.Find("gentemplates")) ReadGenTemplates(*templates);
    if (const TXmlView* classes = body.Find("infoclasses")) {
      doc_.InfoClasses = ParseCardinal(classes->Text()).value_or(kAllInfoClasses);
    }
    if (const TXmlView* icons = body.Find("iconitems")) ReadIcons(*icons);
  }

private:
  void ReadItems(const TXmlView& node, TInfo2Items& items) {
    for (const TXmlView* child_ptr : node.ChildNodes()) {
      const TXmlView& child = *child_ptr;
      // Each child becomes an item, whatever its element is called.
      TInfo2Item& item = items.AddRead(now_);
      if (child.HasAttribute("name")) {
        ReadFolder(child, item);
      } else {
        ReadEntry(child, item);
      }
    }
  }

  void ReadFolder(const TXmlView& node, TInfo2Item& item) {
    item.IsGroup = true;
    item.ID = node.GetAttribute("name");
    // A folder with an invalid fingerprint is left without one here, unlike an entry, which gets a
    // new one at once.
    item.FingerPrint = CheckedIdentifier(node.GetAttribute("fingerprint"), "folder fingerprint");
    item.ImageIndex = IntOr(node.GetAttribute("imageindex"), -1);
    item.ImageCustom = BoolOr(node.GetAttribute("imagecustom"), false);
    item.Category = node.GetAttribute("category");
    item.Comment = node.GetAttribute("comments");
    item.SetCDate(DateOr(node.GetAttribute("lastmod"), 0));
    item.Hash = node.GetAttribute("hash");
    // Recurses once for each folder level. ReadPassFile has already refused trees that reach the
    // parser's depth limit, which bounds the use of the stack.
    if (node.HasChildNodes()) ReadItems(node, item.SubItems());
  }

  void ReadEntry(const TXmlView& node, TInfo2Item& e) {
    // One pointer for each known element, gathered in a single pass, so the many lookups below do
    // not search the children again. Elements the entry lacks stay null and read as empty text.
    std::array<const TXmlView*, eEntryElementCount + 1> el{};
    for (const TXmlView* child : node.ChildNodes()) {
      const EntryElement id = EntryElementOf(child->NodeName());
      // The first element of a name wins; repeated ones are ignored.
      if (el[id] == nullptr) el[id] = child;
    }
    auto text = [&](EntryElement id) { return el[id] != nullptr ? el[id]->Text() : std::string_view(); };
    const TDateTime now = now_;

    e.ID = text(eDescription);
    const std::int32_t kind = IntOr(text(eType), 0);
    // The range is checked before the cast, and an unknown type becomes a password entry.
    e.LoadInfoClass(kind >= icPassword && kind <= icCertificate ? static_cast<TInfoClass>(kind) : icPassword);
    // Taken as the file holds it, matching WriteEntry, which puts out the member unchanged.
    // SetPass has no part in either direction.
    e.Pass = text(ePassword);
    e.Login = text(eUsername);
    e.URL = text(eUrl);
    e.Comment = text(eComment);
    e.SetCDate(DateOr(text(eLastModified), now));
    e.EDate = DateOr(text(eExpiryDate), kNeverExpires);
    e.Importance = IntOr(text(eImportance), 1);
    const std::string_view finger = text(eFingerPrint);
    // The fingerprint is the entry's identity in the index and in the rights lines, so an entry
    // never stays without one. A missing one is replaced silently, an invalid one is also logged,
    // and the flag marks the entry in both cases.
    if (IsIdentifierText(finger)) {
      e.FingerPrint = finger;
    } else {
      if (!finger.empty()) DocumentLog("an entry with an invalid fingerprint got a new one");
      e.FingerPrint = CreateFingerPrint();
      e.FingerPrintRenewed = true;
    }
    e.SecondEye = BoolOr(text(eSecondEye), false);
    e.Template = text(eTemplate);
    e.ImageIndex = IntOr(text(eImageIndex), -1);
    e.ImageCustom = BoolOr(text(eImageCustom), false);
    e.ParamStr = text(eParamStr);
    e.Category = text(eCategory);
    e.CustomBrowser = text(eCustomBrowser);
    const std::int32_t acm = IntOr(text(eACM), 0);
    e.ACM = acm >= acDefault && acm <= acWM1 ? static_cast<TAutoCompleteMethod>(acm) : acDefault;
    e.LoginId = text(eLoginId);
    e.PassId = text(ePassId);
    e.Created = DateOr(text(eCreated), now);
    e.LastAccessed = DateOr(text(eLastAccessed), now);
    e.DoNotAddon = BoolOr(text(eDoNotAddon), false);
    e.MarkAsSafe = BoolOr(text(eMarkAsSafe), false);
    e.SafeMode = BoolOr(text(eSafeMode), false);
    e.RndType = IntOr(text(eRndType), 1);
    e.RndCustom = text(eRndCustom);
    e.UsageCount = IntOr(text(eUsageCount), 0);
    e.KeepHistory = IntOr(text(eKeepHistory), 2);
    e.SourceID = CheckedIdentifier(text(eSourceID), "source identifier");
    e.DeletedBy = CheckedIdentifier(text(eDeletedBy), "deleting user");
    e.Tags = text(eTags);
    e.Author = text(eAuthor);
    e.OwnerID = CheckedIdentifier(text(eOwnerID), "entry owner");
    e.WarnMsg = text(eWarnMsg);
    const std::int32_t level = IntOr(text(eWarnLvl), 0);
    // Checked before narrowing to a byte: 300 would otherwise turn into 44 instead of falling back
    // to 0.
    e.WarnLvl = level >= 0 && level <= 255 ? static_cast<std::uint8_t>(level) : 0;
    e.WarnVerify = text(eWarnVerify);
    e.ServerRqrd = BoolOr(text(eServerRqrd), false);
    e.Secret = text(eSecret);
    e.Hash = text(eHash);
    if (el[eUrls] != nullptr) {
      // The list is kept sorted and free of duplicates, so the order of the addresses in the file
      // is not preserved.
      for (const TXmlView* url : el[eUrls]->ChildNodes()) AddSortedUnique(e.URLs, std::string(url->Text()));
    }
    if (el[eCustomFields] != nullptr) {
      for (const TXmlView* child : el[eCustomFields]->ChildNodes()) {
        TPswField& field = e.Fields().Add();
        field.name = child->GetAttribute("name");
        field.Value = child->GetAttribute("value");
        field.Visible = BoolOr(child->GetAttribute("visible"), true);
        field.InputId = child->GetAttribute("inputid");
      }
    }
    // Called once the info class is set and the stored fields are in, as both have to be known at
    // this point.
    e.FitFieldsToClass();
    if (el[eTans] != nullptr) {
      for (const TXmlView* child : el[eTans]->ChildNodes()) {
        TTANItem& tan = e.TANs().Add();
        tan.sNumber = child->GetChildValue("number");
        tan.Value = child->GetChildValue("value");
        tan.Used = DateOr(child->GetChildValue("used"), 0);
        tan.Amount = TANAmountFromText(child->GetChildValue("amount")).value_or(0);
        tan.Comment = child->GetChildValue("comment");
        tan.CCode = child->GetChildValue("ccode");
      }
    }
    if (el[eAttachments] != nullptr) {
      for (const TXmlView* child : el[eAttachments]->ChildNodes()) {
        TAttachment& attachment = e.Attachments().Add();
        attachment.FileName = child->GetChildValue("filename");
        attachment.OriginalPath = child->GetChildValue("originalpath");
        attachment.LastModified = DateOr(child->GetChildValue("lastmodified"), 0);
        const SecureBytes data = Base64Decode(child->GetChildValue("data"));
        attachment.Data.Clear();
        attachment.Data.WriteBuffer(data.data(), data.size());
        // Writing leaves the position at the end, so it is set back to let the next reader start
        // at the first byte.
        attachment.Data.Rewind();
      }
    }
    // The fallbacks above cover missing dates only. A date that is present but below 1, such as
    // "0", is corrected here: the change date becomes the time of loading and the expiry date
    // becomes "never".
    if (e.CDate() < 1) e.SetCDate(now);
    if (e.EDate < 1) e.EDate = kNeverExpires;
    if (el[eHItems] != nullptr) {
      for (const TXmlView* child : el[eHItems]->ChildNodes()) {
        // Old versions are read by this same method and get the same defaults and checks as
        // current entries.
        ReadEntry(*child, e.HistoryItems().AddRead(now_));
      }
    }
  }

  void ReadMPHistory(const TXmlView& node) {
    doc_.MPHistoryItems.Clear();
    for (const TXmlView* child : node.ChildNodes()) {
      // Add returns a more general type, so the cast relies on this collection creating
      // TMPHistoryItem objects.
      auto& item = static_cast<TMPHistoryItem&>(doc_.MPHistoryItems.Add());
      item.Hash = CheckedIdentifier(child->GetAttribute("hash"), "master-password history hash");
      item.Created = DateOr(child->GetAttribute("created"), 0);
    }
  }

  // The value is the stored form in every file: it is taken as given, never protected again.
  void ReadGlobalFields(const TXmlView& node) {
    doc_.GlobalFields.Clear();
    for (const TXmlView* child : node.ChildNodes()) {
      TPswField& field = doc_.GlobalFields.Add();
      field.name = child->GetAttribute("name");
      field.Visible = BoolOr(child->GetAttribute("visible"), true);
      field.Value = child->GetAttribute("value");
    }
  }

  void ReadPermissions(const TXmlView& node) {
    doc_.AccessPermissions.Clear();
    for (const TXmlView* child : node.ChildNodes()) {
      TKVLAccessRights& p = doc_.AccessPermissions.Add();
      p.ID = CheckedIdentifier(child->GetAttribute("id"), "permission identifier");
      p.UserID = CheckedIdentifier(child->GetAttribute("userid"), "permission user");
      // A missing or unreadable mask counts as no bits: nothing is allowed by the one and nothing
      // denied by the other.
      p.Attr = ParseCardinal(child->GetAttribute("attr")).value_or(0);
      p.AttrDeny = ParseCardinal(child->GetAttribute("attrdeny")).value_or(0);
      p.Issuer = CheckedIdentifier(child->GetAttribute("issuer"), "permission issuer");
      const std::int32_t seal = IntOr(child->GetAttribute("sealstatus"), 0);
      p.SealStatus = seal >= 0 && seal <= 255 ? static_cast<std::uint8_t>(seal) : 0;
      p.ValidFrom = DateOr(child->GetChildValue("validfrom"), 0);
      p.ExpiryDate = DateOr(child->GetChildValue("expirydate"), 0);
      p.ItemAllowRights = CheckedLines(child->GetChildValue("iar"), IsRightsLine, "a permission's allowed items");
      p.ItemDenyRights = CheckedLines(child->GetChildValue("idr"), IsRightsLine, "a permission's denied items");
      p.Approvers = CheckedLines(child->GetChildValue("approvers"), ValidIdentifierLine, "a permission's approvers");
    }
  }

  void ReadPolicy(const TXmlView& node) {
    // Each missing or unreadable attribute leaves the document's present value, so a partial
    // element changes only what it names.
    doc_.PolicyForce = BoolOr(node.GetAttribute("active"), doc_.PolicyForce);
    doc_.DictionaryCheck = BoolOr(node.GetAttribute("dictionary"), doc_.DictionaryCheck);
    doc_.PolicyMinLength = IntOr(node.GetAttribute("minlength"), doc_.PolicyMinLength);
    doc_.PolicyIncludeAtLeast = BoolOr(node.GetAttribute("includeatleast"), doc_.PolicyIncludeAtLeast);
    doc_.PolicyMinGroups = IntOr(node.GetAttribute("mingroups"), doc_.PolicyMinGroups);
    doc_.PolicySelectedGroups = IntOr(node.GetAttribute("selectedgroups"), doc_.PolicySelectedGroups);
    doc_.MustUseSecondPass = BoolOr(node.GetAttribute("mustusesecondpass"), doc_.MustUseSecondPass);
  }

  void ReadGenTemplates(const TXmlView& node) {
    doc_.GenTemplates.Clear();
    for (const TXmlView* child : node.ChildNodes()) {
      TGenTemplate& t = doc_.GenTemplates.Add();
      const TXmlView& c = *child;
      // The fallback is the value the new template was built with. This is what allows
      // WriteGenTemplates to skip flags and numbers that are at their defaults.
      auto flag = [&](std::string_view name, bool& value) { value = BoolOr(c.GetChildValue(name), value); };
      auto number = [&](std::string_view name, std::int32_t& value) { value = IntOr(c.GetChildValue(name), value); };
      t.TemplateName = c.GetAttribute("name");
      flag("useonlychars", t.UseOnlyChars);
      t.UseOnlyText = c.GetChildValue("useonlytext");
      flag("lower", t.Lower);
      number("lowerpos", t.LowerPos);
      flag("upper", t.Upper);
      number("upperpos", t.UpperPos);
      flag("numbers", t.Numbers);
      number("numberspos", t.NumbersPos);
      flag("special", t.Special);
      number("specialpos", t.SpecialPos);
      flag("additional", t.Additional);
      number("additionalpos", t.AdditionalPos);
      t.AdditionalText = c.GetChildValue("additionaltext");
      flag("forcepwd", t.ForcePwd);
      flag("exclude2", t.Exclude2);
      t.ExcludeChars = c.GetChildValue("excludechars");
      flag("noconsecutive", t.NoConsecutive);
      number("maxlength", t.MaxLength);
      number("rounds", t.Rounds);
      flag("checkdictionary", t.CheckDictionary);
    }
  }

  void ReadIcons(const TXmlView& node) {
    doc_.IconItems.Clear();
    for (const TXmlView* child : node.ChildNodes()) {
      TIconItem& icon = doc_.IconItems.Add();
      icon.CRC = ParseCardinal(child->GetAttribute("crc")).value_or(0);
      icon.Hidden = BoolOr(child->GetAttribute("hidden"), false);
      for (const bool small : {true, false}) {
        const TXmlView* data = child->Find(small ? "small" : "large");
        // A missing size leaves that stream as the new icon has it; the other size is still read.
        if (data == nullptr) continue;
        const SecureBytes bytes = Base64Decode(data->Text());
        MemoryStream& target = small ? icon.SmallData : icon.LargeData;
        target.Clear();
        target.WriteBuffer(bytes.data(), bytes.size());
        target.Rewind();
      }
    }
  }

  TPassFile& doc_;
  bool encrypted_ = true;
  bool compressed_ = false;
  std::int32_t enc_type_ = 0;
  // The time that stands for the dates an entry lacks: the start of the load.
  TDateTime now_;
};

// Deciphers (and inflates) the body. Every stage is released as soon as the next one holds the
// body, so that loading a document never holds more than one whole copy of the plain body
// besides the views and the document. The caller wipes the result.
MemoryStream DecryptBody(SecureBytes cipher_bytes, const DocumentReader& reader, const TKey256& key) {
  MemoryStream plain;
  if (reader.EncType() != 0 && reader.EncType() != 1) return plain;  // nothing to decrypt: the body stays empty
  ConcatStream cipher({std::span<const Byte>(cipher_bytes.data(), cipher_bytes.size())});
  MemoryStream deciphered;
  // Deciphering gives no more bytes than it takes in, so one reservation avoids regrowth, which
  // would leave further copies of the plain text in memory.
  deciphered.SetCapacity(cipher_bytes.size());
  if (reader.EncType() == 1) {
    // The last argument chooses the direction: false deciphers here, true enciphers in
    // WritePassFile.
    EncryptStreamCBC(cipher, deciphered, key.data(), key.size(), false);
  } else {
    EncryptStreamECB(cipher, deciphered, key.data(), key.size(), false);
  }
  // Frees the enciphered bytes, which this function owns because they were passed by value. The
  // stream named cipher only views them, so it must not be read after this line.
  SecureBytes().swap(cipher_bytes);
  deciphered.Rewind();
  if (!reader.CompressedBody()) return deciphered;
  // The reader's first guess is eight times the deflated size; a body that inflates further is
  // measured first, so that the plain body lies in one exact block.
  const std::uint64_t guess = deciphered.Size() * 8;
  // The first limit caps the inflated size, since a small compressed body can expand enormously.
  // The guess only sizes the first block: a deflated body of 1 MB starts with 8 MB.
  return DecompressToMemory(deciphered, MaxDocumentBodySize(), guess);
}

}  // namespace

std::uint64_t MaxDocumentBodySize() { return g_max_body_size.load(); }
// Applies to the whole process. In DecryptBody only a compressed body is measured against it.
void SetMaxDocumentBodySize(std::uint64_t bytes) { g_max_body_size.store(bytes); }

std::string DocumentDateText(TDateTime value) {
  // Beyond the range of dates the text would need an exponent (or has no digits at all).
  value = NearestStorableDateTime(value);
  std::string text = FloatToText(value, ',');
  if (text.find('E') == std::string::npos) return text;
  // Dates never take the exponent form: fixed digits, trailing zeros dropped. Within the date
  // range that takes at most 29 characters.
  char buf[64];
  // Twenty decimals keep small fractions that would otherwise need an exponent: 0.00001 is first
  // written with 20 decimals and then trimmed to "0,00001". The conversion ignores the locale and
  // always uses a point.
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 20);
  if (res.ec != std::errc{}) return "0";
  text.assign(buf, res.ptr);
  while (!text.empty() && text.back() == '0') text.pop_back();
  // The point stops the trimming of zeros, so 40000 keeps its digits and loses only the bare
  // point. It is therefore removed last, before any remaining point becomes a comma.
  if (!text.empty() && text.back() == '.') text.pop_back();
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text;
}

// Works entirely in memory and touches the stream only at the end, so an exception while building
// the body, for instance from the export event, leaves the target without a partial file.
void WritePassFile(TPassFile& document, Stream& stream, bool encrypt, const TKey256& key) {
  std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?><passwordfile xmlns=\"";
  head += EscapeRaw(document.XmlNamespace);
  head += "\">";
  head += HeaderText(document, encrypt);
  head += "<data>";

  MemoryStream body;
  // Reserves 4096 bytes for each entry to avoid repeated growth: 250 entries give 1,024,000 bytes.
  // The minimum of one block covers a document without entries. It is an estimate, not a limit.
  body.SetCapacity(static_cast<std::size_t>(std::max(document.PasswordsCount(), 1)) * 4096);
  DocumentWriter(document, body).WriteInner(encrypt);
  if (encrypt) {
    // The body has just been written, so its position is at the end. Without the rewind, the next
    // step would find nothing to read.
    body.Rewind();
    MemoryStream compressed;
    Stream* source = &body;
    if (document.Compressed) {
      // Compression has to come before enciphering, because enciphered bytes look random and
      // hardly shrink.
      CompressStream(body, compressed, {}, TCompressionLevel::clFastest);
      compressed.Rewind();
      source = &compressed;
    }
    MemoryStream cipher;
    // The 64 spare bytes leave room for what enciphering adds to the length.
    cipher.SetCapacity(source->Size() + 64);
    if (document.EncType == TEncryptionType::etAES_CBC) {
      EncryptStreamCBC(*source, cipher, key.data(), key.size(), true);
    } else {
      EncryptStreamECB(*source, cipher, key.data(), key.size(), true);
    }
    // The plain body and its compressed form are cleared as soon as the cipher text exists. The
    // source pointer refers to one of them and must not be used from here on. The emptied body
    // then takes the Base64 text.
    body.Clear();
    compressed.Clear();
    cipher.Rewind();
    Base64EncodeStream(cipher, body);
  }
  // From here the parts go out in file order: head, body, closing tags. The head ends with the
  // opening data tag that the tail closes.
  stream.WriteBuffer(head.data(), head.size());
  stream.WriteBuffer(body.Memory(), body.Size());
  static constexpr std::string_view kTail = "</data></passwordfile>";
  stream.WriteBuffer(kTail.data(), kTail.size());
}

void ReadPassFile(TPassFile& document, Stream& stream, const TKey256& key) {
  // The file is read where it lies when the stream holds it in memory; the parser wipes any copy
  // it makes.
  TXmlViewParser parser;
  parser.LoadFromStream(stream);
  const TXmlView& root = parser.Root();
  if (root.NodeName().empty() || !root.HasChildNodes()) throw EInvalidFileFormat();
  // Checked before anything walks the tree, as the methods that read folders and history recurse
  // with its depth.
  if (parser.ReachesDepthLimit()) throw EInvalidFileFormat();
  const TXmlView* header = root.Find("header");
  if (header == nullptr) throw EInvalidFileFormat();
  DocumentReader reader(document);
  // Changes the document at once. If the body fails later, for example because of a wrong key, the
  // document keeps the new header values, so a caller should discard it after an exception.
  reader.ReadHeader(*header);
  const TXmlView* data = root.Find("data");
  if (data == nullptr) throw EInvalidFileFormat();
  // A plain body lies directly in the data element as XML, without Base64 and without a root of
  // its own.
  if (!reader.Encrypted()) {
    reader.ReadInner(*data);
    return;
  }
  SecureBytes cipher;
  // Must be done before the parser is released, because the data view and the other views of the
  // outer file end with it. The header values needed later are already copied into the reader. For
  // an unknown cipher number nothing is decoded and the body stays empty.
  if (reader.EncType() == 0 || reader.EncType() == 1) cipher = Base64Decode(data->Text());
  // The outer text is no longer needed once its Base64 is decoded.
  parser.Release();
  // Wiped when released; parsed where it lies.
  const MemoryStream plain = DecryptBody(std::move(cipher), reader, key);
  // Its views point into the deciphered bytes, so those must live longer. Declaring the parser
  // after them makes it the first to be destroyed.
  TXmlViewParser inner;
  inner.LoadFromMemory(std::string_view(reinterpret_cast<const char*>(plain.Memory()), plain.Size()));
  // Text deciphered with a wrong key does not parse as XML, so a missing root is reported as a
  // wrong password, not as a damaged file.
  if (inner.Root().NodeName().empty()) throw EInvalidPassword();
  if (inner.ReachesDepthLimit()) throw EInvalidFileFormat();
  reader.ReadInner(inner.Root());
}

}  // namespace kx
