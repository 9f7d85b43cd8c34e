#include "support/lan.h"

#include "support/test_env.h"

namespace wispline::test {

// WISPLINE_LAN_SUFFIX keeps the host names of two checkouts whose suites run at once apart:
// namespace names are shared by the whole machine.
Lan::Lan(const QString &name, int hosts) : m_name(name + qEnvironmentVariable("WISPLINE_LAN_SUFFIX"))
{
    QProcess::execute(harnessPath(), {QStringLiteral("lan-down"), m_name});
    m_up = QProcess::execute(harnessPath(), {QStringLiteral("lan-up"), m_name, QString::number(hosts)}) == 0;
}

Lan::~Lan()
{
    for (auto &p : m_processes) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }
    QProcess::execute(harnessPath(), {QStringLiteral("lan-down"), m_name});
}

// The process environment with `extra` (NAME=value entries) replacing variables of the same name:
// a duplicate would leave the first one in force.
static QStringList environmentWith(const QStringList &extra)
{
    QStringList env = QProcess::systemEnvironment();
    for (const QString &entry : extra) {
        // The '=' stays in the prefix, so PATH=/x replaces PATH but leaves PATHEXT alone.
        const QString name = entry.section(u'=', 0, 0) + u'=';
        env.removeIf([&](const QString &e) { return e.startsWith(name); });
        env.append(entry);
    }
    return env;
}

static QStringList harnessArguments(const QString &name, int host, const QStringList &command)
{
    return QStringList{QStringLiteral("lan-exec"), name, QString::number(host)} + command;
}

QStringList Lan::hostCommand(int host, const QStringList &command) const
{
    return QStringList{harnessPath()} + harnessArguments(m_name, host, command);
}

int Lan::run(int host, const QStringList &command, QByteArray *out, QByteArray *err, int timeoutMs,
             const QStringList &extraEnv)
{
    QProcess p;
    p.setEnvironment(environmentWith(extraEnv));
    p.start(harnessPath(), harnessArguments(m_name, host, command));
    // Also false when the harness could not be started; out and err then stay untouched.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(3000);
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QProcess *Lan::start(int host, const QStringList &command, const QStringList &extraEnv)
{
    auto p = std::make_unique<QProcess>();
    p->setEnvironment(environmentWith(extraEnv));
    p->start(harnessPath(), harnessArguments(m_name, host, command));
    // The vector holds pointers, so the returned one stays valid when later starts make it grow.
    m_processes.push_back(std::move(p));
    return m_processes.back().get();
}

} // namespace wispline::test
