/*
 * Tells tests where the built programs and scratch space are, and what the surrounding network
 * allows.
 */
#include "support/test_env.h"

#include <QDir>
#include <QProcess>

namespace wispline::test {

QString harnessPath()
{
    return QStringLiteral(WISPLINE_TEST_HARNESS);
}

QString cliPath()
{
    return QStringLiteral(WISPLINE_TEST_CLI);
}

QString scratchRoot()
{
    QString root = qEnvironmentVariable("WISPLINE_TEST_TMP");
    if (root.isEmpty())
        root = QDir::tempPath() + QStringLiteral("/wispline-tests");
    QDir().mkpath(root);
    return root;
}

bool insidePrivateNetwork()
{
    // The variable is only read here; another value, or none, counts as being outside.
    const QString where = qEnvironmentVariable("WISPLINE_NETNS");
    return where == u"isolated" || where == u"lan";
}

// Asks the harness itself; failing to start it also counts as no.
bool canMakeLan()
{
    return QProcess::execute(harnessPath(), {QStringLiteral("can-lan")}) == 0;
}

} // namespace wispline::test
