/*
 * Stores an object's published properties as XML inside an encrypted body and loads them back.
 * Saving walks the class's property table and descends into lists, collections and nested objects;
 * loading decrypts, parses, and assigns each element to the property of the same name, following
 * the kind number in the file. FHeader and FKey belong together and carry over from a load to the
 * next save, which derives a new pair only if the header kind is unknown. The file functions wrap
 * the stream ones.
 */
#include "core/storage/container/settings_container.h"

#include <cmath>

#include "core/base/atomic_file.h"
#include "core/base/date_time.h"
#include "core/base/deployment.h"
#include "core/base/exceptions.h"
#include "core/base/number_text.h"
#include "core/base/stream.h"
#include "core/base/wipe.h"
#include "core/storage/classlib/string_helpers.h"
#include "core/storage/classlib/xml_parser.h"
#include "core/storage/crypto/stream_cipher.h"

namespace kx {

namespace {

// The container's own number format: floating-point values use ',' as decimal separator,
// independent of any process-wide setting.
constexpr char kDecimalSeparator = ',';
// The largest magnitude whose 15-digit text reads back as a finite number.
constexpr double kLargestFloatText = 1.79769313486231e308;

// A float as the container writes it: a date beyond the range as the nearest date, a value
// without a number's text (NaN, infinities) as the nearest one the reader takes back.
std::string FloatText(double value, std::string_view type_name) {
  if (type_name == type_names::kDateTime) value = NearestStorableDateTime(value);
  // Must come before the magnitude test: a comparison with NaN is false, so NaN would pass it and
  // reach the text.
  if (std::isnan(value)) value = 0;
  // The largest double rounds to 1.79769313486232e308 in 15 digits, which is beyond the range and
  // would read back as infinity. copysign keeps the sign, so negative infinity becomes
  // -1.79769313486231e308.
  if (std::fabs(value) > kLargestFloatText) value = std::copysign(kLargestFloatText, value);
  return FloatToText(value, kDecimalSeparator);
}

bool IsStringKind(TTypeKind kind) {
  return kind == TTypeKind::tkString || kind == TTypeKind::tkLString || kind == TTypeKind::tkWString ||
         kind == TTypeKind::tkUString;
}

std::string VariantText(const TVariantValue& value) {
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
  if (const auto* i = std::get_if<std::int64_t>(&value)) return IntToText(*i);
  // The empty type name means that a number in a variant is not limited to the date range.
  if (const auto* d = std::get_if<double>(&value)) return FloatText(*d, {});
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  return {};
}

void WriteObjectValue(std::string& out, const TPersistent* object) {
  // A missing object leaves its property element empty.
  if (object == nullptr) return;
  if (const auto* lines = dynamic_cast<const TStrings*>(object)) {
    for (const auto& line : lines->Lines) {
      out += "<line>";
      out += EscapeXmlText(line);
      out += "</line>";
    }
  } else if (const auto* items = dynamic_cast<const TCollection*>(object)) {
    for (std::size_t i = 0; i < items->Count(); ++i) {
      const auto& item = items->Items(i);
      out += "<item type=\"";
      // The class name is written for information; ReadObjectValue ignores it and lets the
      // collection create its own kind of item.
      out += item.ClassName();
      out += "\">";
      WritePropertiesXml(out, item);
      out += "</item>";
    }
  } else {
    WritePropertiesXml(out, *object);
  }
}

void WriteValue(std::string& out, const TPersistent& instance, const TPropInfo& prop) {
  switch (prop.kind) {
    case TTypeKind::tkClass: WriteObjectValue(out, GetObjectProp(instance, prop)); return;
    case TTypeKind::tkEnumeration:
      // Enumerations and sets are stored by name, and the reader looks the names up again, so
      // renaming a value makes older files unreadable or changes their meaning.
      out += EscapeXmlText(GetEnumName(*prop.ordinal_type, prop.get_ordinal(instance)));
      return;
    case TTypeKind::tkSet:
      out += EscapeXmlText(SetToString(*prop.ordinal_type, static_cast<std::uint64_t>(prop.get_ordinal(instance))));
      return;
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar: out += IntToText(prop.get_ordinal(instance)); return;
    case TTypeKind::tkInt64: out += IntToText(prop.get_int64(instance)); return;
    case TTypeKind::tkFloat: out += FloatText(prop.get_float(instance), prop.type_name); return;
    case TTypeKind::tkVariant: out += EscapeXmlText(VariantText(prop.get_variant(instance))); return;
    default:
      if (IsStringKind(prop.kind)) {
        std::string value = prop.get_string(instance);
        out += EscapeXmlText(value);
        // Clears the local copy, since a property may hold a secret.
        SecureZero(value.data(), value.size());
      }
  }
}

// ---- reading -------------------------------------------------------------------------------

[[noreturn]] void KindMismatch() { throw EInvalidFileFormat(); }

// The range is the property's to check: a Cardinal above 2^31 must read back as written.
std::int64_t StrToInt(const std::string& text) {
  const auto value = TextToInt(text);
  if (!value) {
    throw EConvertError("'" + text + "' is not a valid integer value");
  }
  return *value;
}

void SetIntegerValue(TPersistent& instance, const TPropInfo& prop, std::int64_t value) {
  // A set also has an ordinal setter, so it must be turned away explicitly: its value is read from
  // names under kind 6, not from a number.
  if (prop.kind == TTypeKind::tkSet || prop.kind == TTypeKind::tkClass) KindMismatch();
  if (prop.set_ordinal) {
    prop.set_ordinal(instance, value);
  } else if (prop.set_int64) {
    prop.set_int64(instance, value);
  } else {
    KindMismatch();
  }
}

void ReadObjectValue(TPersistent& object, const TXmlNode& element) {
  if (auto* lines = dynamic_cast<TStrings*>(&object)) {
    // Lists and collections are replaced, not extended, so loading twice does not double their
    // content. Child elements are taken by position, without a check of their names. Other objects
    // are updated in place.
    lines->Clear();
    for (const auto& child : element.ChildNodes()) lines->Add(child->Text);
  } else if (auto* items = dynamic_cast<TCollection*>(&object)) {
    items->Clear();
    for (const auto& child : element.ChildNodes()) ReadPropertiesXml(items->Add(), *child);
  } else {
    ReadPropertiesXml(object, element);
  }
}

void ReadProperty(TPersistent& instance, const TPropInfo& prop, const TXmlNode& element) {
  // The kind comes from the file and need not fit the property, so each branch checks the property
  // before using a setter. A missing or unreadable number becomes 0, which no branch handles, and
  // the property is skipped.
  const auto kind = TextToInt(element.GetAttribute("kind")).value_or(0);
  const std::string& text = element.Text;
  switch (kind) {
    case 1:
    case 2:
    case 9: SetIntegerValue(instance, prop, StrToInt(text)); break;
    case 3: {
      if (prop.ordinal_type == nullptr || !prop.ordinal_type->IsEnumeration() || prop.kind == TTypeKind::tkSet ||
          !prop.set_ordinal) {
        KindMismatch();
      }
      const auto value = GetEnumValue(*prop.ordinal_type, text);
      if (value < 0) throw EPropertyConvertError("Invalid property element: " + text);
      prop.set_ordinal(instance, value);
      break;
    }
    case 4: {
      if (!prop.set_float) KindMismatch();
      // The separator is a comma, so "1,5" reads as 1.5.
      const auto value = TextToFloat(text, kDecimalSeparator);
      if (!value) throw EConvertError("'" + text + "' is not a valid floating point value");
      prop.set_float(instance, *value);
      break;
    }
    case 5:
    case 10:
    case 11:
    case 18:
      if (!prop.set_string) KindMismatch();
      prop.set_string(instance, text);
      break;
    case 6:
      if (prop.kind != TTypeKind::tkSet || !prop.set_ordinal) KindMismatch();
      prop.set_ordinal(instance, static_cast<std::int64_t>(StringToSet(*prop.ordinal_type, text)));
      break;
    // More lenient than kinds 1, 2 and 9: text that is no number becomes 0 instead of raising an
    // error.
    case 16: SetIntegerValue(instance, prop, TextToInt(text).value_or(0)); break;
    case 7: {
      if (prop.kind != TTypeKind::tkClass) KindMismatch();
      // A property without an object is passed over in silence, matching the empty element the
      // writer makes for it.
      if (auto* object = GetObjectProp(instance, prop)) ReadObjectValue(*object, element);
      break;
    }
    default: break;  // other kinds are not read
  }
}

}  // namespace

void WritePropertiesXml(std::string& out, const TPersistent& instance) {
  for (const TPropInfo* prop : instance.ClassInfo().Properties()) {
    if (prop->kind == TTypeKind::tkMethod || prop->kind == TTypeKind::tkInterface) continue;
    // A skipped property has no element, and on loading it keeps whatever value the object already
    // has.
    if (IsSkippedProperty(instance, *prop)) continue;
    out += "<property name=\"";
    out += prop->name;
    out += "\" type=\"";
    out += prop->type_name;
    out += "\" kind=\"";
    // The enumeration's numeric values thus become part of the file format, and ReadProperty
    // switches on them; renumbering TTypeKind would break existing files. The type name, by
    // contrast, is not read back.
    out += IntToText(static_cast<int>(prop->kind));
    out += "\">";
    WriteValue(out, instance, *prop);
    out += "</property>";
  }
}

std::string WriteSettingsXml(const TPersistent& instance) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?><kxsettings>";
  WritePropertiesXml(out, instance);
  out += "</kxsettings>";
  return out;
}

void ReadPropertiesXml(TPersistent& instance, const TXmlNode& element) {
  const TClassInfo& info = instance.ClassInfo();
  for (const auto& child : element.ChildNodes()) {
    const TPropInfo* prop = info.FindProperty(child->GetAttribute("name"));
    // Unknown and read-only names are ignored, so a file written by a class with other properties
    // still loads.
    if (prop == nullptr || prop->IsReadOnly()) continue;
    ReadProperty(instance, *prop, *child);
  }
}

// ---- the container -------------------------------------------------------------------------

TCustomSettingsContainer::TCustomSettingsContainer() = default;

TCustomSettingsContainer::~TCustomSettingsContainer() = default;

const TClassInfo& TCustomSettingsContainer::StaticClassInfo() {
  // Built on the first call together with the parent's info it points to, so the order of static
  // initialisation across source files does not matter.
  static const TClassInfo info("TCustomSettingsContainer", &TComponent::StaticClassInfo(), {});
  return info;
}

void TCustomSettingsContainer::LoadFromStream(Stream& stream) {
  const TKey256& builtin_key = Deployment().empty_password_key;
  TEncryptHeader header{};
  TKey256 key{};
  MemoryStream body;
  TXmlParser parser;
  try {
    if (auto read = ReadEncryptHeader(stream)) {
      header = *read;
      key = DeriveHeaderKey(header, builtin_key);
      CryptHeaderBody(header, key, stream, body, false);
    } else {
      // The older layout without a header: the whole stream is ECB-framed under the built-in
      // key. The zero header makes the next save write a new one.
      key = FKey;
      EncryptStreamECB(stream, body, builtin_key.data(), builtin_key.size(), false);
    }
    if (body.Size() == 0) throw EInvalidFileFormat();
    body.Rewind();
    parser.LoadFromStream(body);
    // The plain text is wiped as soon as the parser has taken it in, before anything below can
    // throw.
    WipeStream(body);
    body.Clear();
    const TXmlNode& root = parser.Root();
    // The root may have any name but must have at least one child.
    if (root.NodeName.empty() || !root.HasChildNodes()) throw EInvalidFileFormat();
    // Nesting at the parser's limit means the text was read only in part: refused, like a
    // document, instead of loading the properties before that point.
    if (ReachesXmlDepthLimit(root)) throw EInvalidFileFormat();

    // Read into a fresh instance first: every value is converted and checked there, so that
    // the reading into this object below cannot fail half-way.
    auto scratch = ClassInfo().Create();
    ReadPropertiesXml(*scratch, root);
    ReadPropertiesXml(*this, root);
  } catch (...) {
    // Both places that can hold plain text are cleared on failure, and the bare throw passes on
    // the original exception with its type.
    WipeStream(body);
    parser.SecureClear();
    throw;
  }
  parser.SecureClear();
  // Set only after everything succeeded, so a failed load leaves the previous header and key as a
  // matching pair.
  FHeader = header;
  FKey = key;
}

void TCustomSettingsContainer::SaveToStream(Stream& stream) {
  if (!FHeader.IsKnownKind()) {
    // Prepared in a local copy and stored last: if the derivation throws, FHeader still has an
    // unknown kind and the next save tries again.
    TEncryptHeader header = FHeader;
    InitEncryptHeader(header);
    FKey = DeriveHeaderKey(header, Deployment().empty_password_key);
    FHeader = header;
  }
  std::string xml = WriteSettingsXml(*this);
  MemoryStream plain(xml);
  // Relies on the stream holding its own copy of the text; otherwise zeros would be encrypted.
  SecureZero(xml.data(), xml.size());
  try {
    WriteEncryptHeader(stream, FHeader);
    CryptHeaderBody(FHeader, FKey, plain, stream, true);
  } catch (...) {
    WipeStream(plain);
    throw;
  }
  WipeStream(plain);
}

bool TCustomSettingsContainer::LoadFromFile(const std::filesystem::path& file_name) {
  FModified = false;
  // The name is remembered before the file is looked for, so it is set even when the function
  // returns false.
  FFileName = file_name;
  std::error_code ec;
  if (!std::filesystem::exists(file_name, ec)) return false;
  try {
    FileStream file(file_name, FileStream::Mode::OpenRead);
    LoadFromStream(file);
    return true;
  } catch (const std::exception&) {
    // Callers get the same false for a missing file and for one that cannot be opened, decrypted
    // or parsed.
    return false;
  }
}

void TCustomSettingsContainer::SaveToFile(const std::filesystem::path& file_name) {
  // Octal 0600 lets only the owner read and write the file. If writing throws, FModified is left
  // as it was, so unsaved changes stay marked.
  AtomicWriteFile(file_name, [this](Stream& stream) { SaveToStream(stream); }, 0600);
  FModified = false;
}

}  // namespace kx
