/*
 * Turns every slash first, then picks a branch by the path's prefix. Only the share and drive
 * branches split off a root and pass what follows to resolvedBelow, so ".." cannot remove the
 * server, the share or the drive.
 */
#include "core/storage/windows_long_path.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace wispline {

namespace {

bool isDriveLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Joins the parts below a root, leaving out "." and resolving ".." (never above the root).
QString resolvedBelow(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..") {
            // With nothing left to remove, ".." is simply dropped: "a\..\..\b" gives "b".
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    return kept.join(u'\\');
}

} // namespace

QString windowsLongPath(const QString &path)
{
    QString native = path;
    native.replace(u'/', u'\\');
    if (native.startsWith(u"\\\\?\\") || native.startsWith(u"\\\\.\\"))
        return native;
    if (native.startsWith(u"\\\\")) {
        // \\server\share\rest: server and share are the root.
        const QStringList parts = native.mid(2).split(u'\\');
        if (parts.size() < 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
            return native;
        // The two-argument arg fills both places in one pass, so a "%2" inside the server name
        // stays as it is.
        return u"\\\\?\\UNC\\%1\\%2\\"_s.arg(parts.at(0), parts.at(1)) + resolvedBelow(parts.mid(2));
    }
    // "C:a" lacks the backslash, is relative to the drive's current directory and so falls
    // through.
    if (native.size() >= 3 && isDriveLetter(native.at(0)) && native.at(1) == u':' && native.at(2) == u'\\')
        return u"\\\\?\\"_s + native.left(3) + resolvedBelow(native.mid(3).split(u'\\'));
    return native;
}

} // namespace wispline
