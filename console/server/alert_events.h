#pragma once
// The events a notification rule can name, in the order of their ordinals, with what the
// rule's "Advanced" settings offer for each: a choice of databases or entries, whether single
// entries may be chosen, a choice of users and groups, and one numeric threshold.

#include <QString>
#include <array>

namespace kx {

struct AlertEventInfo {
  const char* caption_key;  // the shared display text (TranslatedString)
  bool objects;             // databases or entries may be chosen
  bool entries;             // among them single entries and folders
  bool users;               // users and groups may be chosen
  // The threshold row: its caption (context "kx::TfrmAlertProps"), nullptr for none, and its bounds.
  const char* param_caption;
  int param_min;
  int param_max;
};

inline constexpr int kAlertEventCount = 34;

// The table, one row per ordinal.
const std::array<AlertEventInfo, kAlertEventCount>& AlertEvents();
// The row of an ordinal, nullptr for one outside the table.
const AlertEventInfo* AlertEvent(int alert_type);
// The event's caption in the current language; empty for an unknown ordinal.
QString AlertTypeCaption(int alert_type);
// The threshold row's caption in the current language; empty for an event without one.
QString AlertParamCaption(int alert_type);

}  // namespace kx
