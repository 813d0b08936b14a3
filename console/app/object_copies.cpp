/*
 * Makes a copy by taking over every property with AssignTo and then replacing or emptying what
 * must not be shared; in the other order AssignTo would bring the source's values back. Users and
 * groups both pass through RenameCopy, whose new name also goes into the directory path by way of
 * ReplaceLeadingCN. The source and the collection are only read, and the copy is not added to the
 * collection here.
 */
#include "console/app/object_copies.h"

#include <openssl/crypto.h>

#include <cctype>

#include "core/base/fingerprint.h"
#include "core/model/group.h"
#include "core/model/item_collection.h"
#include "core/model/sorted_text_list.h"
#include "core/model/user.h"

namespace kx {

namespace {

void Wipe(std::string& text) {
  // clear() alone would only reset the length and leave the characters in memory, so they are
  // overwritten first.
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

// Where the distinguished name starts in an ADSI path: after "scheme://" and after a leading
// server name (a first part holding no '=').
std::size_t DistinguishedNameStart(std::string_view path) {
  std::size_t start = 0;
  if (const std::size_t scheme = path.find("://"); scheme != std::string_view::npos) start = scheme + 3;
  const std::string_view rest = path.substr(start);
  if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    if (rest.substr(0, slash).find('=') == std::string_view::npos) start += slash + 1;
  }
  return start;
}

// The end of the attribute value starting at begin: the first ',' or '+' that no backslash
// escapes, else the end of the path.
std::size_t ValueEnd(std::string_view path, std::size_t begin) {
  for (std::size_t i = begin; i < path.size(); ++i) {
    if (path[i] == '\\') {
      // Steps over the escaped character, so "Smith\, Nora,OU=Staff" ends at the second comma. A
      // backslash at the very end just finishes the loop.
      ++i;
    } else if (path[i] == ',' || path[i] == '+') {
      return i;
    }
  }
  return path.size();
}

// The copy's name and directory ties, common to users and groups.
void RenameCopy(const TKVLItem& source, const TKVLItems& collection, TKVLItem& copy) {
  copy.SetID(CreateFingerPrint());
  // The collection still holds the source, so its own name counts as taken.
  const std::string name = collection.GetUniqueName(source.Name());
  copy.SetName(name);
  copy.SetAdsPath(ReplaceLeadingCN(source.AdsPath(), name));
  copy.SetGUID({});
  copy.SetAzureId({});
}

}  // namespace

std::string EscapeADsPathDNValue(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size() + 8);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // A value of one single blank is first and last at once and still gets one backslash.
    const bool edge_blank = c == ' ' && (i == 0 || i + 1 == value.size());
    if (c == '\0') {
      escaped += "\\00";
      continue;
    }
    if (edge_blank || (c == '#' && i == 0) || std::string_view(",+\"\\<>;=/").find(c) != std::string_view::npos) {
      escaped += '\\';
    }
    escaped += c;
  }
  return escaped;
}

std::string ReplaceLeadingCN(std::string_view ads_path, std::string_view new_name) {
  const std::size_t start = DistinguishedNameStart(ads_path);
  const std::string_view dn = ads_path.substr(start);
  // The length is checked before the three characters are read. The prefix is copied from the old
  // path, so "cn=" keeps its case.
  if (dn.size() < 3 || std::toupper(static_cast<unsigned char>(dn[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(dn[1])) != 'N' || dn[2] != '=') {
    return std::string(ads_path);
  }
  const std::size_t value_begin = start + 3;
  const std::size_t value_end = ValueEnd(ads_path, value_begin);
  std::string path(ads_path.substr(0, value_begin));
  path += EscapeADsPathDNValue(new_name);
  path += ads_path.substr(value_end);
  return path;
}

void MakeDuplicateUser(const TKVLUserObject& source, const TKVLItems& users, TKVLUserObject& copy) {
  source.AssignTo(copy);
  RenameCopy(source, users, copy);
  copy.UPN.clear();
  copy.AzureUPN.clear();
  copy.PrivateDB.clear();
  Wipe(copy.ProtectedPassword);
  Wipe(copy.PassHash);
  Wipe(copy.TwoFactorSecret);
  copy.TwoFactorTokens.Clear();
  copy.TwoFactorSecretActivated = false;
  copy.TwoFactorEmailActivated = false;
  copy.SetKey(TKey256{});
  copy.SetSession({});
}

void MakeDuplicateGroup(const TKVLGroupObject& source, const TKVLItems& groups, TKVLGroupObject& copy) {
  source.AssignTo(copy);
  RenameCopy(source, groups, copy);
}

std::string MembersText(const TSortedTextList& members) {
  if (members.Empty()) return "\t";
  std::string text;
  for (const std::string& id : members) {
    // The break goes before every ID but the first, so the text does not end in one.
    if (!text.empty()) text += '\n';
    text += id;
  }
  return text;
}

}  // namespace kx
