#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QStringList>

class QUdpSocket;

namespace wispline {

// The datagram side of discovery: one socket on the protocol port that listens to the group
// and sends announcements to it. A platform facility; tests use a double that records sends
// and injects received datagrams.
class MulticastChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Binds to the IPv4 wildcard address on `port` with address reuse and a time-to-live of 1,
    // and joins `group` on the named interfaces (on the system's default interface when none
    // is named or none accepts). False when binding failed: then nothing is open.
    virtual bool open(const QHostAddress &group, quint16 port, const QStringList &interfaceNames) = 0;
    // Joins the group on named interfaces not joined yet (adapters that came up later).
    virtual void joinInterfaces(const QStringList &interfaceNames) = 0;
    // Sends one datagram to the group out of each named interface (the default one when none
    // is named). Failures are ignored.
    virtual void send(const QByteArray &datagram, const QStringList &interfaceNames) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

Q_SIGNALS:
    // sourceAddress is in the form addressText() gives.
    void datagramReceived(const QByteArray &payload, const QString &sourceAddress);
};

class UdpMulticastChannel final : public MulticastChannel {
    Q_OBJECT
public:
    explicit UdpMulticastChannel(QObject *parent = nullptr);
    ~UdpMulticastChannel() override;

    bool open(const QHostAddress &group, quint16 port, const QStringList &interfaceNames) override;
    void joinInterfaces(const QStringList &interfaceNames) override;
    void send(const QByteArray &datagram, const QStringList &interfaceNames) override;
    void close() override;
    bool isOpen() const override { return m_socket != nullptr; }

    // Datagrams larger than this are cut by the kernel to this size and then fail to parse.
    static inline constexpr qint64 maxDatagramBytes = 65536;

private:
    void readPending();

    QUdpSocket *m_socket = nullptr;
    QHostAddress m_group;
    quint16 m_port = 0;
    QSet<QString> m_joined;
    bool m_joinedDefault = false;
};

} // namespace wispline
