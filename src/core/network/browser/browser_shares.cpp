/*
 * Keeps the list of shares open to browsers and finds them by token. open() creates a share with a
 * random token, match() maps a request path to it, and track() and noteVisitor() record its
 * requests and visitors until it ends. The methods that take a token look it up anew in the one
 * list m_shares, and an unknown token gives an empty result or does nothing.
 */
#include "core/network/browser/browser_shares.h"

#include <QRandomGenerator>

#include "core/network/http/http_connection.h"
#include "core/utils/crypto_util.h"

namespace wispline {

using namespace Qt::StringLiterals;

// The clock is kept by reference and must outlive this object.
BrowserShares::BrowserShares(const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

BrowserShares::~BrowserShares()
{
    // Requests still running are cut; nobody listens for `ended` any more.
    for (Share &share : m_shares) {
        // Each request is held by a QPointer, which turns null when the request is destroyed,
        // hence the test before the abort.
        for (const auto &request : std::as_const(share.requests)) {
            if (request)
                request->abort();
        }
    }
}

std::optional<QString> BrowserShares::open(ShareKind kind, QList<SharedFile> files)
{
    if (m_shares.size() >= maxShares)
        return std::nullopt;
    QByteArray bytes(tokenBytes, Qt::Uninitialized);
    // The operating system's secure source, as for upload sessions.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), tokenBytes / 4);
    // The 16 bytes are filled as four 32-bit numbers, so tokenBytes must stay a multiple of 4; in
    // hex they give 32 characters.
    Share share;
    share.token = QString::fromLatin1(bytes.toHex());
    share.kind = kind;
    share.files = std::move(files);
    m_shares.append(std::move(share));
    return m_shares.constLast().token;
}

void BrowserShares::end(const QString &token)
{
    for (qsizetype i = 0; i < m_shares.size(); ++i) {
        if (m_shares.at(i).token != token)
            continue;
        // The share leaves the list before its requests are aborted, so code that runs during an
        // abort already finds it closed, and the loop works on a list nobody else can change.
        const Share share = m_shares.takeAt(i);
        for (const auto &request : share.requests) {
            if (request)
                request->abort();
        }
        Q_EMIT ended(token);
        return;
    }
}

void BrowserShares::endAll()
{
    while (!m_shares.isEmpty())
        end(m_shares.constFirst().token);
}

const BrowserShares::Share *BrowserShares::find(QStringView token) const
{
    // Every share is compared whole, so the time taken says nothing about how close a guess was.
    const Share *found = nullptr;
    for (const Share &share : m_shares) {
        if (token.size() == share.token.size() && constantTimeEquals(token.toString(), share.token))
            found = &share;
    }
    // The pointer leads into m_shares and is good only until a share is opened or ended.
    return found;
}

BrowserShares::Share *BrowserShares::find(QStringView token)
{
    // The cast is sound because this overload runs on a non-const object, and m_shares is never
    // copied, so no other list shares its data.
    return const_cast<Share *>(std::as_const(*this).find(token));
}

std::optional<BrowserShares::Match> BrowserShares::match(QByteArrayView path) const
{
    // "/<token>" or "/<token>/...": the token is 32 lower-case hex digits, which no protocol
    // path begins with.
    constexpr qsizetype tokenLength = tokenBytes * 2;
    if (path.size() < 1 + tokenLength || path.at(0) != '/')
        return std::nullopt;
    // "/<token>" and "/<token>/share.css" pass; a 33rd character other than a slash means the
    // first part is not a token.
    if (path.size() > 1 + tokenLength && path.at(1 + tokenLength) != '/')
        return std::nullopt;
    const QString token = QString::fromLatin1(path.sliced(1, tokenLength));
    const Share *share = find(token);
    if (!share)
        return std::nullopt;
    const QByteArrayView rest = path.sliced(1 + tokenLength);
    return Match{share->token, share->kind, rest.isEmpty() ? u"/"_s : QString::fromUtf8(rest)};
}

bool BrowserShares::isOpen(const QString &token) const
{
    return find(token) != nullptr;
}

QList<SharedFile> BrowserShares::files(const QString &token) const
{
    const Share *share = find(token);
    return share ? share->files : QList<SharedFile>();
}

QList<ShareVisitor> BrowserShares::visitors(const QString &token) const
{
    const Share *share = find(token);
    return share ? share->visitors : QList<ShareVisitor>();
}

void BrowserShares::noteVisitor(const QString &token, const QString &address)
{
    Share *share = find(token);
    if (!share)
        return;
    // A known address keeps its first time and its place, and no signal is sent.
    for (const ShareVisitor &v : std::as_const(share->visitors)) {
        if (v.address == address)
            return;
    }
    // The 65th address pushes out the first one; if that browser returns, it is listed as new.
    if (share->visitors.size() >= maxVisitorsListed)
        share->visitors.removeFirst();
    share->visitors.append(ShareVisitor{address, m_clock.now()});
    Q_EMIT visitorsChanged(token);
}

void BrowserShares::track(const QString &token, http::HttpRequest *request)
{
    Share *share = find(token);
    if (!share)
        return;
    // Requests already destroyed are dropped here, so a long-lived share does not collect dead
    // entries.
    share->requests.removeIf([](const QPointer<http::HttpRequest> &r) { return r.isNull(); });
    share->requests.append(request);
}

QString BrowserShares::url(const QString &host, quint16 port, const QString &token)
{
    return u"https://%1:%2/%3/"_s.arg(host).arg(port).arg(token);
}

} // namespace wispline
