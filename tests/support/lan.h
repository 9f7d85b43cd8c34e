#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace wispline::test {

// A private LAN of N hosts (10.77.0.1..N) made by the harness for one test, torn down
// (with everything running on it) when the object dies.
class Lan {
public:
    Lan(const QString &name, int hosts);
    ~Lan();
    Lan(const Lan &) = delete;
    Lan &operator=(const Lan &) = delete;

    bool isUp() const { return m_up; }
    QString address(int host) const { return QStringLiteral("10.77.0.%1").arg(host); }

    // Runs CMD on a host to completion (bounded by timeoutMs); returns exit code, fills out/err.
    int run(int host, const QStringList &command, QByteArray *out = nullptr, QByteArray *err = nullptr,
            int timeoutMs = 30000, const QStringList &extraEnv = {});
    // Starts CMD on a host in the background; the Lan owns the process.
    QProcess *start(int host, const QStringList &command, const QStringList &extraEnv = {});
    // The harness's command line (program first) that runs CMD on a host, for a caller that
    // starts it in its own way, on a pseudo-terminal say.
    QStringList hostCommand(int host, const QStringList &command) const;

private:
    QString m_name;
    bool m_up = false;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace wispline::test
