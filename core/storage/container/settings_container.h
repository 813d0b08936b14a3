#pragma once
// Settings containers: components whose published properties are saved to an encrypted file
// and loaded back (the client local policy, the server's certificate store). The file is the
// 48-byte TEncryptHeader followed by the AES-256 encrypted UTF-8 XML of the properties:
//
//   <?xml version="1.0" encoding="utf-8"?><kxsettings>
//     <property name="N" type="T" kind="K">value</property>...
//   </kxsettings>                                   (written without line breaks)
//
// Values: enumerations by name ("True"/"False" for Booleans), sets as names joined by ",",
// integers and characters in decimal, floating-point values with "," as decimal separator,
// strings as they are (all escaped and trimmed); string lists as <line> elements, collections
// as <item type="class"> elements holding the item's properties, other objects as their
// properties inside the property element. A property at its default, or not stored, is left
// out; reading leaves absent properties as they were.

#include <filesystem>
#include <string>

#include "core/base/key_types.h"
#include "core/storage/classlib/property_descriptors.h"
#include "core/storage/crypto/encrypt_header.h"

namespace kx {

class Stream;
class TXmlNode;

// The properties of an object as the container's body XML, declaration and root included.
std::string WriteSettingsXml(const TPersistent& instance);
// Appends the property elements of an object (its published properties, ancestors first).
void WritePropertiesXml(std::string& out, const TPersistent& instance);
// Reads the properties named by the child elements of element into the object. Unknown names
// are skipped; values that do not suit their property raise (EConvertError,
// EPropertyConvertError, or EInvalidFileFormat for a kind the property cannot take).
void ReadPropertiesXml(TPersistent& instance, const TXmlNode& element);

class TCustomSettingsContainer : public TComponent {
public:
  TCustomSettingsContainer();
  ~TCustomSettingsContainer() override;
  TCustomSettingsContainer(const TCustomSettingsContainer&) = delete;
  TCustomSettingsContainer& operator=(const TCustomSettingsContainer&) = delete;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Reads a container from the stream's position. Raises on a bad file (EInvalidFileFormat,
  // ECipherException, conversion errors); the object, its header and key are then unchanged.
  // Properties absent from the file keep their values. The class must register a factory:
  // the file is read into a fresh instance first, so that a bad file changes nothing.
  virtual void LoadFromStream(Stream& stream);
  // Writes header and body at the stream's position; makes a new header first when there is
  // none (or it is of a kind this system cannot write).
  virtual void SaveToStream(Stream& stream);
  // Clears Modified and remembers the name; false when the file is missing or any failure
  // occurs.
  virtual bool LoadFromFile(const std::filesystem::path& file_name);
  // Saves atomically with mode 0600 (a crash keeps the old file), then clears Modified.
  // Failures pass to the caller and leave Modified set.
  virtual void SaveToFile(const std::filesystem::path& file_name);

  bool Modified() const { return FModified; }
  void SetModified(bool modified) { FModified = modified; }
  const std::filesystem::path& FileName() const { return FFileName; }
  const TEncryptHeader& Header() const { return FHeader; }
  const TKey256& Key() const { return FKey; }

protected:
  std::filesystem::path FFileName;
  TKey256 FKey{};
  TEncryptHeader FHeader{};
  bool FModified = false;
};

}  // namespace kx
