#pragma once

#include <QString>

#include "core/utils/clock.h"

namespace wispline {

class AppLocalizations;

// How long ago a file came, in whole units truncated towards zero: "Just now" below a minute
// (and for any time in the future), then minutes, hours, days below a week; older entries show
// their local date and time as 2024-03-05 09:05.
QString formatReceivedTime(TimePoint then, TimePoint now, const AppLocalizations &texts);

} // namespace wispline
