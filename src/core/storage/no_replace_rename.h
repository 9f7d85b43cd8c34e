#pragma once

#include <QString>

namespace wispline {

enum class RenameResult {
    done,   // the file now has the new name
    exists, // something already has the new name; nothing was changed
    failed, // any other error; nothing was changed
};

// Gives the file at `from` the name `to` in one step, and never replaces anything that already
// has the name `to` (on Linux renameat2 with RENAME_NOREPLACE or link + unlink; on Windows
// MoveFileExW without MOVEFILE_REPLACE_EXISTING). `error` receives the system's text on failure.
RenameResult renameNoReplace(const QString &from, const QString &to, QString *error = nullptr);

} // namespace wispline
