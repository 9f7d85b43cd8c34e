#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

namespace wispline::share_page {

using Fields = QList<std::pair<QByteArray, QByteArray>>;

// What every answer of a share carries: nothing cached (the page holds the token), no referrer
// (the address holds it too), no type sniffing, and a policy that lets the page load and connect
// to nothing but itself, so a name shown on it can never run as code.
Fields securityFields();

// One file of the page (index.html, share.css, share.js) from the app's resources, by the path
// after the share's token; none for any other path.
struct Resource {
    QByteArray body;
    QByteArray contentType;
};
std::optional<Resource> resource(const QString &rest);

// The Content-Disposition of a download: an attachment (a browser never shows it in place),
// named by a plain ASCII fallback with every unsafe character replaced and by the UTF-8 name
// percent-encoded (RFC 6266 / RFC 8187).
QByteArray contentDisposition(const QString &fileName);

} // namespace wispline::share_page
