#pragma once

#include <chrono>
#include <optional>

#include <QString>
#include <QtGlobal>

#include "l10n/app_localizations.h"

namespace wispline::format {

// How the pages and wispline-cli write figures for people, in the user's language: sizes,
// speeds, durations, times left, how long ago, and counted things with their singular forms.
// Every front end goes through here, so the same figure reads the same everywhere.

using WallTime = std::chrono::system_clock::time_point;

// "0 B", "1023 B", "1.0 KB", "12.3 MB", "1.50 GB", "2.00 TB": binary multiples, one decimal
// below a GB and two from there on (a tenth of a GB is a lot of bytes to hide). The same
// symbols in both languages; negative sizes read as 0 B.
QString size(qint64 bytes);
// size() per second: "1.5 MB/s"; "0 B/s" when nothing moved.
QString speed(double bytesPerSecond);
// Time taken: "0.4 s", "14.1 s" below a minute, "2 min 5 s", "1 h 3 min"; in Chinese
// "14.1秒", "2分5秒", "1小时3分". Tenths are cut, not rounded, so 59.99 s never reads "60.0 s".
QString duration(std::chrono::milliseconds elapsed, const AppLocalizations &texts);
// Time still needed, in whole seconds: "3 s remaining", "2 min 5 s remaining" ("剩余 3秒");
// "Calculating..." when it is not known yet.
QString remaining(std::optional<qint64> seconds, const AppLocalizations &texts);
// A clock reading for a progress line that is redrawn: "0:05", "12:34", "1:02:03"; "-" when
// unknown. Digits only, the same in every language.
QString clockReading(std::optional<qint64> seconds);
// How long ago, in whole units cut towards zero: "Just now" below a minute (and for a time in
// the future), then minutes, hours and days below a week; older, the local date
// ("2024-03-05"), with the time ("2024-03-05 09:05") when `withTime`.
QString timeAgo(WallTime then, WallTime now, const AppLocalizations &texts, bool withTime);
// The text of `key` with @count = `count` and then `more`; for a count of one, the key's
// singular form (the key followed by "One") where the language has one.
QString counted(const AppLocalizations &texts, const QString &key, qint64 count, const AppLocalizations::Params &more = {});
// The key counted() reads: `key`, or its singular form for a count of one where there is one.
QString countedKey(const AppLocalizations &texts, const QString &key, qint64 count);

} // namespace wispline::format
