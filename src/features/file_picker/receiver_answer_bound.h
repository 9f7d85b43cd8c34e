#pragma once

#include <chrono>

#include <QObject>
#include <QString>
#include <QTimer>

namespace wispline {

class AppLocalizations;

// How long a page waits for the receiver to answer an offer before it takes the offer back. The
// file picker's waiting dialog and the transfer page (Resume offers from there) share it, so both
// give up after the same time with the same words.
class ReceiverAnswerBound final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultTimeout{std::chrono::minutes(2)};

    explicit ReceiverAnswerBound(QObject *parent);

    // From the next start() on; tests shorten it.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // Counts from now; running already, it goes on from where it was.
    void start();
    void stop() { m_timer.stop(); }
    bool isRunning() const { return m_timer.isActive(); }
    // What the page says when the wait ran out: "Desk did not answer within 2 min. The offer was
    // withdrawn." (minutes rounded up, at least one).
    QString expiredText(const AppLocalizations &texts, const QString &deviceAlias) const;

Q_SIGNALS:
    void expired();

private:
    QTimer m_timer;
    std::chrono::milliseconds m_timeout = defaultTimeout;
};

} // namespace wispline
