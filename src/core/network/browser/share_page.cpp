/*
 * Supplies what the answers to a browser are made of: the fixed security headers, the page's own
 * files, and the download header for a shared file. The functions keep no state between calls
 * apart from a constant table.
 */
#include "core/network/browser/share_page.h"

#include <QFile>

namespace wispline::share_page {

using namespace Qt::StringLiterals;

Fields securityFields()
{
    return {
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
         "form-action 'none'; frame-ancestors 'none'; base-uri 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
        {"X-Frame-Options", "DENY"},
    };
}

std::optional<Resource> resource(const QString &rest)
{
    struct Entry {
        QString path;
        QString file;
        QByteArray type;
    };
    static const Entry entries[] = {
        {u"/"_s, u":/share/index.html"_s, "text/html; charset=utf-8"},
        {u"/share.css"_s, u":/share/share.css"_s, "text/css; charset=utf-8"},
        {u"/share.js"_s, u":/share/share.js"_s, "text/javascript; charset=utf-8"},
    };
    // The path must equal a table entry exactly, so text from a request never becomes part of a
    // file name.
    for (const Entry &e : entries) {
        if (rest != e.path)
            continue;
        QFile file(e.file);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return Resource{file.readAll(), e.type};
    }
    return std::nullopt;
}

QByteArray contentDisposition(const QString &fileName)
{
    QByteArray fallback;
    // Works per UTF-16 unit, so a character outside the basic plane gives two underscores. Control
    // characters are replaced too, so a line break in a name cannot end the header.
    for (const QChar c : fileName) {
        const char16_t u = c.unicode();
        // Printable ASCII without the quote, the backslash and the separators of a path.
        const bool plain = u >= 0x20 && u < 0x7f && u != '"' && u != '\\' && u != '/' && u != '%' && u != ';';
        fallback.append(plain ? static_cast<char>(u) : '_');
    }
    // Reached for an empty name or one of spaces only.
    if (fallback.trimmed().isEmpty())
        fallback = "download";
    // The name a"b;é.txt gives the fallback a_b__.txt and the encoded form a%22b%3B%C3%A9.txt.
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''"
           + fileName.toUtf8().toPercentEncoding();
}

} // namespace wispline::share_page
