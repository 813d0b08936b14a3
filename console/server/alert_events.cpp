/*
 * Keeps a fixed table of notification events and answers lookups by ordinal, the position of a row
 * in the table. AlertEvent does the range check for both caption functions, so an unknown ordinal
 * ends in an empty text instead of a read past the table. Captions are translated when asked for,
 * not when the table is built, so they follow the current language.
 */
#include "console/server/alert_events.h"

#include <QCoreApplication>

#include "console/session/display_texts.h"

namespace kx {

// Built once on the first call and constant from then on, so pointers to its rows stay valid. The
// position is the meaning: "strSFileDeleted" is 5 and "strSEntryExpires" 28, and a row inserted in
// between would shift the ordinals after it. QT_TRANSLATE_NOOP only marks a text for translation
// and leaves the literal as it is.
const std::array<AlertEventInfo, kAlertEventCount>& AlertEvents() {
  static const std::array<AlertEventInfo, kAlertEventCount> events = {{
      {"strSFailedConnectAdmin", false, false, false, nullptr, 0, 0},
      {"strSFailedConnectClient", false, false, true, nullptr, 0, 0},
      {"strSServerPolicyModified", false, false, false, nullptr, 0, 0},
      {"strSServerOptionsModified", false, false, false, nullptr, 0, 0},
      {"strSFileAdded", false, false, false, nullptr, 0, 0},
      {"strSFileDeleted", true, false, false, nullptr, 0, 0},
      {"strSFileModified", true, false, true, nullptr, 0, 0},
      {"strSUserAdded", false, false, false, nullptr, 0, 0},
      {"strSUserDeleted", false, false, false, nullptr, 0, 0},
      {"strSUserModified", false, false, false, nullptr, 0, 0},
      {"strSGroupAdded", false, false, false, nullptr, 0, 0},
      {"strSGroupDeleted", false, false, false, nullptr, 0, 0},
      {"strSGroupModified", false, false, false, nullptr, 0, 0},
      {"strSAlertAdded", false, false, false, nullptr, 0, 0},
      {"strSAlertDeleted", false, false, false, nullptr, 0, 0},
      {"strSAlertModified", false, false, false, nullptr, 0, 0},
      {"strSConnectAdmin", false, false, false, nullptr, 0, 0},
      {"strSConnectUser", false, false, true, nullptr, 0, 0},
      {"strSFileSent", true, false, true, nullptr, 0, 0},
      {"strSPasswordAdded", true, true, true, nullptr, 0, 0},
      {"strSPasswordDeleted", true, true, true, nullptr, 0, 0},
      {"strSPasswordModified", true, true, true, nullptr, 0, 0},
      {"strSFolderAdded", true, true, true, nullptr, 0, 0},
      {"strSFolderDeleted", true, true, true, nullptr, 0, 0},
      {"strSFolderModified", true, true, true, nullptr, 0, 0},
      {"strSBackupCreated", false, false, false, nullptr, 0, 0},
      {"strSPasswordAccessed", true, true, true, nullptr, 0, 0},
      {"strSUserDisabled", false, false, false, nullptr, 0, 0},
      {"strSEntryExpires", true, true, false, QT_TRANSLATE_NOOP("kx::TfrmAlertProps", "Warning in advance (days):"), 0,
       60},
      {"strSMultipleDeletion", true, false, true, QT_TRANSLATE_NOOP("kx::TfrmAlertProps", "Entries deleted at once:"),
       10, 1000},
      {"strSDBSizeChanges", true, false, false, QT_TRANSLATE_NOOP("kx::TfrmAlertProps", "DB size change (in %):"), 1,
       100},
      {"strSPermissionAdded", false, false, false, nullptr, 0, 0},
      {"strSPermissionModified", false, false, false, nullptr, 0, 0},
      {"strSPermissionDeleted", false, false, false, nullptr, 0, 0},
  }};
  return events;
}

// The check runs on the signed value before the cast; -1, a combo box without a choice, would
// otherwise become a huge index. Ordinals 0 to 33 have a row, 34 gives nullptr.
const AlertEventInfo* AlertEvent(int alert_type) {
  if (alert_type < 0 || alert_type >= kAlertEventCount) return nullptr;
  return &AlertEvents()[static_cast<std::size_t>(alert_type)];
}

QString AlertTypeCaption(int alert_type) {
  const AlertEventInfo* event = AlertEvent(alert_type);
  return event != nullptr ? TranslatedString(QString::fromLatin1(event->caption_key)) : QString();
}

QString AlertParamCaption(int alert_type) {
  const AlertEventInfo* event = AlertEvent(alert_type);
  if (event == nullptr || event->param_caption == nullptr) return {};
  // The context has to match the one the table's texts were marked with, or the lookup would
  // return the untranslated text.
  return QCoreApplication::translate("kx::TfrmAlertProps", event->param_caption);
}

}  // namespace kx
