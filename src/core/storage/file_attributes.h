#pragma once

#include <optional>

#include <QString>

namespace wispline {

// Gives a received file, once it is in place, the modification time (milliseconds since the Unix
// epoch) and the executable bit its sender reported. Best effort: the file is whole either way, so
// a file system that refuses either only costs a log line.
void applyFileAttributes(const QString &path, std::optional<qint64> modifiedMs, std::optional<bool> executable);

} // namespace wispline
