#pragma once
// What the permission views share: the cached principal by its ID, and the permission's dates as
// calendar days.

#include <QDate>
#include <QString>
#include <memory>
#include <string_view>

#include "core/base/date_time.h"

namespace kx {

class ConsoleState;
class TKVLItem;

// The cached user (looked up first) or group with the ID, letter case ignored; nullptr for none.
std::shared_ptr<TKVLItem> SharedUserOrGroup(const ConsoleState& state, std::string_view id);

// A stored date as its day; an invalid date for 1 or less (unset).
QDate DayOfDate(TDateTime value);
// A day as the stored whole day number.
TDateTime DateOfDay(const QDate& day);
// The day in the user's short date format; empty for an unset date.
QString DayText(TDateTime value);

}  // namespace kx
