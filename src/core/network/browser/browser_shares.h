#pragma once

#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/utils/clock.h"

namespace wispline {

namespace http {
class HttpRequest;
}

// What a browser share lets its visitors do: send files to this device, or fetch the files it
// offers.
enum class ShareKind { receive, send };

// A local file offered to browsers.
struct SharedFile {
    QString path;
    QString name; // as the visitor sees it and saves it
    qint64 size = 0;
};

// A browser that opened a share's page.
struct ShareVisitor {
    QString address;
    TimePoint firstSeen;
};

// The shares open to browsers. Each is reached under "/<token>/" on the receive server's port,
// its token 128 random bits that only the QR code and the address shown carry: whoever holds the
// token may use the share, so a token never goes into a log. A path whose first part is no open
// share's token is answered as any unknown path is, so nothing tells an ended share from one
// that never was. Ending a share cuts the requests it is serving.
class BrowserShares final : public QObject {
    Q_OBJECT
public:
    static inline constexpr int tokenBytes = 16;
    // Shares open at once, and browsers listed per share (the oldest listed make way).
    static inline constexpr int maxShares = 16;
    static inline constexpr int maxVisitorsListed = 64;

    explicit BrowserShares(const Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~BrowserShares() override;

    // Opens a share and returns its token; none when too many are open.
    std::optional<QString> open(ShareKind kind, QList<SharedFile> files = {});
    // Ends the share: its token answers 404 from now on and its requests in flight are cut.
    void end(const QString &token);
    void endAll();

    // The open share a request path names and the rest of the path after its token ("/" for the
    // page itself); none when the path names no open share.
    struct Match {
        QString token;
        ShareKind kind = ShareKind::receive;
        QString rest;
    };
    std::optional<Match> match(QByteArrayView path) const;

    bool isOpen(const QString &token) const;
    QList<SharedFile> files(const QString &token) const;
    QList<ShareVisitor> visitors(const QString &token) const;
    // A browser at the address opened the share's page.
    void noteVisitor(const QString &token, const QString &address);
    // The request belongs to the share until it ends: ending the share cuts it.
    void track(const QString &token, http::HttpRequest *request);

    // The address a browser opens: "https://<host>:<port>/<token>/".
    static QString url(const QString &host, quint16 port, const QString &token);

Q_SIGNALS:
    void visitorsChanged(const QString &token);
    void ended(const QString &token);

private:
    struct Share {
        QString token;
        ShareKind kind = ShareKind::receive;
        QList<SharedFile> files;
        QList<ShareVisitor> visitors;
        QList<QPointer<http::HttpRequest>> requests;
    };
    const Share *find(QStringView token) const;
    Share *find(QStringView token);

    const Clock &m_clock;
    QList<Share> m_shares;
};

} // namespace wispline
