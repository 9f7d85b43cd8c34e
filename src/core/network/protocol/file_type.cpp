#include "core/network/protocol/file_type.h"

#include <QMimeDatabase>

namespace wispline {

bool isOfferableType(const QString &type)
{
    static const char16_t *const prefixes[] = {u"image/", u"video/", u"audio/", u"text/", u"application/", u"font/"};
    for (const char16_t *p : prefixes) {
        if (type.startsWith(QStringView(p)))
            return true;
    }
    return false;
}

QString mimeTypeForFileName(const QString &fileName)
{
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault() || !isOfferableType(type.name()))
        return QStringLiteral("application/octet-stream");
    return type.name();
}

} // namespace wispline
