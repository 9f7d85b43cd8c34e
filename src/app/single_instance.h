#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class QLocalServer;

namespace wispline {

// One running app per user: a second start hands over to the first (which comes to the front)
// instead of failing on the store's lock. The channel is a local socket whose name is derived
// from the user's home directory, so two users (or two test homes) never meet.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    static constexpr int handOverTimeoutMs = 2000;

    explicit SingleInstance(QString serverName = defaultServerName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString defaultServerName();

    // Asks a running instance to come to the front. True when one answered: this process should
    // then end. False when none runs (or it did not answer in time).
    QCoro::Task<bool> handOver();
    // Becomes the instance others hand over to. A socket left behind by a crashed run is removed.
    bool listen();

Q_SIGNALS:
    // Another start asked this instance to show its window.
    void activationRequested();

private:
    QString m_serverName;
    QLocalServer *m_server = nullptr;
};

} // namespace wispline
