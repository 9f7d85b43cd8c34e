#pragma once

#include <QString>

namespace wispline {

// The extended-length form of an absolute Windows path, which the file functions take past 260
// characters: "C:\a\b" becomes "\\?\C:\a\b" and "\\server\share\a" "\\?\UNC\server\share\a".
// Forward slashes become backslashes and "." and ".." are resolved here, since the system no
// longer does it for such a path. A path already in that form, a device path ("\\.\") and a
// path that is not absolute come back with only their slashes turned.
// Pure text work, so that it can be tested on any platform.
QString windowsLongPath(const QString &path);

} // namespace wispline
