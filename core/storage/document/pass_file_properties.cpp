// The published interface of TPassFile: what a component stream of a document holds. Only the
// legacy binary files use it (the current format is the XML of pass_file_xml.cpp), so it
// follows the old declarations exactly: the order, and the defaults of the properties that
// declared one, which a writer leaves out of the stream.

#include "core/storage/document/pass_file.h"

namespace kx {

namespace ordinal_types {

// The low bound, the high bound and the names belong together: nine names run from flLocal to
// flHiDrive, one for each value in ascending order. A new location needs a name in its own place
// and, when it goes last, a new high bound. The XML reader tests the same two bounds, so it has to
// move with them.
const TOrdinalType& FileLocation() {
  // Built at the first call, not at program start, so StaticClassInfo can use it while building
  // its own static object without depending on the initialization order of other source files.
  static const TOrdinalType t{"TFileLocation",
                              flLocal,
                              flHiDrive,
                              {"flLocal", "flUSB", "flInternet", "flKVLServer", "flDropbox", "flGoogleDrive",
                               "flOneDrive", "flBoxNet", "flHiDrive"}};
  return t;
}

// Five names for the values from atPasswordOnly to atAzure, in ascending order. The XML header
// stores the same setting as a number, so reordering the enumerators would change the meaning of
// both forms.
const TOrdinalType& AuthenticationType() {
  static const TOrdinalType t{"TAuthenticationType",
                              atPasswordOnly,
                              atAzure,
                              {"atPasswordOnly", "atPasswordAndExtKey", "atExtKeyOnly", "atIntegrated", "atAzure"}};
  return t;
}

const TOrdinalType& EncryptionType() {
  // The bounds are plain numbers: 0 stands for etAES_ECB and 1 for etAES_CBC, the same pairing the
  // XML reader uses for its enctype element.
  static const TOrdinalType t{"TEncryptionType", 0, 1, {"etAES_ECB", "etAES_CBC"}};
  return t;
}

// Two names, with kdfLMD as the low bound. It is also the default declared below for the KDFType
// property, so a document with this value leaves the property out of its component stream.
const TOrdinalType& KDFType() {
  static const TOrdinalType t{"TKDFType", kdfLMD, kdfPBKDF2, {"kdfLMD", "kdfPBKDF2"}};
  return t;
}

}  // namespace ordinal_types

// Each entry ties a published name to a member. Where a default is given, it must equal the
// member's initializer in the class: a stream without the property assigns nothing, so the reader
// is left with the constructed value. With MaxHistory at 7 the writer skips it, and a new document
// already holds 7. DataFormat, Compressed and KDFIterations are listed without a default.
const TClassInfo& TPassFile::StaticClassInfo() {
  using C = TPassFile;
  using props::Boolean;
  using props::DateTime;
  using props::Integer;
  using props::Object;
  using props::String;
  using props::Strings;
  // The order of the entries is part of the stream format. The parent's class info comes in
  // through the second argument, and the factory at the end allows a document to be created from
  // this description alone.
  static const TClassInfo info(
      "TPassFile", &TComponent::StaticClassInfo(),
      {
          Object("Passwords", "TInfo2Items", &C::Passwords),
          Object("TrashCan", "TInfo2Items", &C::TrashCan),
          Object("MPHistoryItems", "TMPHistoryItems", &C::MPHistoryItems),
          Strings("Templates", &C::Templates),
          String("FingerPrint", &C::FingerPrint),
          Object("IconItems", "TIconItems", &C::IconItems),
          DateTime("LastExpiryCheck", &C::LastExpiryCheck),
          Object("GlobalFields", "TPswFields", &C::GlobalFields),
          Integer("BackupInterval", &C::BackupInterval),
          DateTime("LastBackup", &C::LastBackup),
          DateTime("LastModified", &C::LastModified),
          props::Enum("BackupLocation", ordinal_types::FileLocation(), &C::BackupLocation),
          String("BackupPath", &C::BackupPath),
          String("BackupDisplayName", &C::BackupDisplayName),
          Object("GenTemplates", "TGenTemplates", &C::GenTemplates),
          Boolean("LastShowEditPass", &C::LastShowEditPass, false),
          Boolean("KeepHistory", &C::KeepHistory, true),
          Integer("MaxHistory", &C::MaxHistory, kDefaultMaxHistory),
          Boolean("PolicyForce", &C::PolicyForce, true),
          Boolean("DictionaryCheck", &C::DictionaryCheck, true),
          Integer("PolicyMinLength", &C::PolicyMinLength, 10),
          Boolean("PolicyIncludeAtLeast", &C::PolicyIncludeAtLeast, true),
          Integer("PolicyMinGroups", &C::PolicyMinGroups, 3),
          Integer("PolicySelectedGroups", &C::PolicySelectedGroups, 15),
          Boolean("MustUseSecondPass", &C::MustUseSecondPass, false),
          Boolean("AccessPolicy", &C::AccessPolicy, false),
          props::Cardinal("AccessRights", &C::AccessRights),
          DateTime("AccessLimitDate", &C::AccessLimitDate),
          Strings("AccessAllow", &C::AccessAllow),
          Strings("AccessDeny", &C::AccessDeny),
          Strings("AccessInclude", &C::AccessInclude),
          Strings("Favorites", &C::Favorites),
          Strings("SitesToIgnore", &C::SitesToIgnore),
          Strings("Categories", &C::Categories),
          Boolean("LogAcess", &C::LogAcess, false),
          String("Comments", &C::Comments),
          String("Hint", &C::Hint),
          Integer("DataFormat", &C::DataFormat),
          DateTime("LastSyncTime", &C::LastSyncTime),
          props::Enum("AuthType", ordinal_types::AuthenticationType(), &C::AuthType, atPasswordOnly),
          Boolean("Compressed", &C::Compressed),
          String("KXServer", &C::KXServer),
          DateTime("ServerTime", &C::ServerTime),
          Integer("ServerPort", &C::ServerPort),
          String("ServerUser", &C::ServerUser),
          Boolean("ReasonDelete", &C::ReasonDelete, false),
          props::Enum("EncType", ordinal_types::EncryptionType(), &C::EncType, TEncryptionType::etAES_ECB),
          props::Enum("KDFType", ordinal_types::KDFType(), &C::KDFType, kdfLMD),
          Integer("KDFIterations", &C::KDFIterations),
          Integer("RecycleKeepNumber", &C::RecycleKeepNumber, kDefaultRecycleKeepNumber),
          props::Cardinal("InfoClasses", &C::InfoClasses),
          String("OwnerID", &C::OwnerID),
          String("UserID", &C::UserID),
          Object("AccessPermissions", "TKVLAccessUsers", &C::AccessPermissions),
          Integer("ImageIndex", &C::ImageIndex, -1),
          Boolean("ImageCustom", &C::ImageCustom, false),
          String("Hash", &C::Hash),
      },
      props::Factory<C>());
  return info;
}

}  // namespace kx
