/*
 * Converts mirror settings to a JSON object of strings and back. Writing does no checks, while
 * reading hands out a result only after all five members have passed. There, number builds on
 * text, so a member is found, proved to be a string and then converted, and the first one that
 * fails ends the call.
 */
#include "core/model/mirror_settings.h"

#include <nlohmann/json.hpp>

#include "core/base/exceptions.h"
#include "core/base/number_text.h"

namespace kx {

std::string MirrorSettingsJSON(const TMirrorSettings& settings) {
  // The ordered type keeps the members as inserted; plain json would sort them by name.
  nlohmann::ordered_json document;
  document["mirror_role"] = IntToText(settings.MirrorRole);
  document["principal_address"] = settings.PrincipalAddress;
  document["principal_port"] = IntToText(settings.PrincipalPort);
  document["mirror_address"] = settings.MirrorAddress;
  document["mirror_port"] = IntToText(settings.MirrorPort);
  return document.dump();
}

TMirrorSettings ParseMirrorSettings(std::string_view json) {
  // With false as the last argument, broken text such as "{" gives a discarded value instead of a
  // library exception. That value is no object, so it ends in the same Exception as "[]".
  const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
  if (!document.is_object()) throw Exception("The mirror settings are no JSON object.");
  const auto text = [&](const char* member) {
    const auto found = document.find(member);
    if (found == document.end()) throw Exception(std::string("The member \"") + member + "\" is missing.");
    if (!found->is_string()) throw Exception(std::string("The member \"") + member + "\" is not a string.");
    return found->get<std::string>();
  };
  const auto number = [&](const char* member, long long low, long long high) {
    const auto value = TextToInt(text(member));
    // The first test guards the dereferences, and the range is checked before the cast to int.
    if (!value || *value < low || *value > high) {
      throw Exception(std::string("The member \"") + member + "\" is not a valid number.");
    }
    return static_cast<int>(*value);
  };
  TMirrorSettings settings;
  settings.MirrorRole = number("mirror_role", 0, 2);
  settings.PrincipalAddress = text("principal_address");
  settings.PrincipalPort = number("principal_port", 1, 65535);
  settings.MirrorAddress = text("mirror_address");
  settings.MirrorPort = number("mirror_port", 1, 65535);
  return settings;
}

}  // namespace kx
