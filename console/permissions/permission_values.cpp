/*
 * Looks up cached principals by ID and converts permission dates between stored day numbers and
 * calendar days, turning unset or undecodable values into an invalid day, 0 or an empty text.
 */
#include "console/permissions/permission_values.h"

#include <QLocale>
#include <cmath>

#include "console/session/console_state.h"
#include "core/model/group.h"
#include "core/model/user.h"

namespace kx {

std::shared_ptr<TKVLItem> SharedUserOrGroup(const ConsoleState& state, std::string_view id) {
  const QString text = QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
  if (text.isEmpty()) return nullptr;
  if (TKVLUserObject* user = state.FindUserByID(text)) return state.Users.SharedOf(user);
  if (TKVLGroupObject* group = state.FindGroupByID(text)) return state.Groups.SharedOf(group);
  return nullptr;
}

QDate DayOfDate(TDateTime value) {
  // Written as !(value > 1) so that NaN, which fails every ordered comparison, also counts as
  // unset.
  if (!(value > 1) || !IsValidDateTime(value)) return {};
  try {
    // floor drops the time of day: 46000.75 gives the day of 46000.
    const DateParts parts = DecodeDateTime(std::floor(value));
    return {parts.year, parts.month, parts.day};
  } catch (const std::exception&) {
    return {};
  }
}

TDateTime DateOfDay(const QDate& day) {
  if (!day.isValid()) return 0;
  return EncodeDate(day.year(), day.month(), day.day());
}

QString DayText(TDateTime value) {
  const QDate day = DayOfDate(value);
  return day.isValid() ? QLocale().toString(day, QLocale::ShortFormat) : QString();
}

}  // namespace kx
