// wispline-cli share: offers files to web browsers on the network until stopped, printing the
// share's address and QR code and each browser that opens the page.
#include <QFileInfo>

#include "cli/cli_node.h"
#include "cli/cli_texts.h"
#include "cli/commands.h"
#include "cli/share_print.h"
#include "cli/stop_signals.h"
#include "core/network/transfer_service.h"
#include "core/security/tls_manager.h"
#include "core/utils/display_text.h"
#include "core/utils/waker.h"

namespace wispline::cli {

using namespace Qt::StringLiterals;

// Every argument is checked before anything starts, so a bad one leaves no server or share behind.
// The node, its receive server and the share then come up in that order, and the share ends before
// the node shuts down.
QCoro::Task<int> runShare(QStringList args)
{
    std::optional<QString> alias;
    QList<SharedFile> files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == u"--alias") {
            // The next argument is taken as the value whatever it looks like: "--alias -x" sets
            // the alias to "-x". When the option is repeated, the last value wins.
            if (i + 1 >= args.size())
                co_return usageError(u"share"_s, text(u"cliMissingValue"_s, {{u"name"_s, a}}));
            alias = args.at(++i);
        } else if (a.startsWith(u'-')) {
            // A file whose name begins with a dash has to be given with a path, such as
            // "./-notes.txt".
            co_return usageError(u"share"_s, text(u"cliUnknownOption"_s, {{u"name"_s, a}}));
        } else {
            const QFileInfo info(a);
            // Only regular files: a folder cannot be sent as one download.
            if (!info.isFile() || !info.isReadable()) {
                printErr(u"wispline-cli: "_s + text(u"cliCannotShareFile"_s, {{u"name"_s, oneLineDisplayText(a)}}));
                co_return 1;
            }
            files.append(SharedFile{info.absoluteFilePath(), info.fileName(), info.size()});
        }
    }
    if (files.isEmpty())
        co_return usageError(u"share"_s, text(u"cliMissingArgument"_s, {{u"name"_s, u"FILE"_s}}));
    // The length counts UTF-16 units, so an emoji outside the basic plane counts as two. Without
    // --alias there is no value to check.
    if (alias && (alias->isEmpty() || alias->size() > DeviceInfo::maxAliasLength))
        co_return usageError(u"share"_s, text(u"cliBadValue"_s, {{u"name"_s, u"--alias"_s}, {u"value"_s, *alias}}));

    // Declared before the node, so it is destroyed after it and signals stay handled until the
    // node is gone.
    StopSignals stopSignals;
    std::unique_ptr<CliNode> node;
    try {
        node = co_await CliNode::start(alias);
    } catch (const std::exception &e) {
        printErr(u"wispline-cli: "_s + text(u"cliCannotStart"_s, {{u"error"_s, QString::fromUtf8(e.what())}}));
        co_return 1;
    }
    TransferService &service = node->transfer();
    const bool started = co_await node->startReceiveServer();
    if (!started)
        co_return 1;
    BrowserShares &shares = service.browserShares();
    const std::optional<QString> token = shares.open(ShareKind::send, files);
    // The server is already running here, so the node is shut down before leaving.
    if (!token) {
        co_await node->shutdown();
        co_return 1;
    }
    // Each browser once, as it opens the page.
    qsizetype listed = 0;
    // The signal names only the share, so the count of printed visitors picks out the new ones:
    // with 2 printed and 5 in the list, entries 2 to 4 are printed and the count becomes 5. This
    // relies on new visitors being added at the end.
    QObject::connect(&shares, &BrowserShares::visitorsChanged, &stopSignals, [&shares, &listed, token](const QString &t) {
        if (t != *token)
            return;
        const QList<ShareVisitor> visitors = shares.visitors(t);
        for (; listed < visitors.size(); ++listed)
            printOut(text(u"cliShareVisitor"_s, {{u"address"_s, visitors.at(listed).address}}));
    });
    printShareAddress(service.shareUrl(*token), node->tls().fingerprint().value_or(QString()));
    bool stop = false;
    Waker stopWaker;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &stopSignals, [&] {
        // Set before the wake-up, so the loop below finds it true when it resumes.
        stop = true;
        stopWaker.notify();
    });
    while (!stop)
        co_await stopWaker.wait();
    shares.end(*token);
    co_await node->shutdown();
    co_return 0;
}

} // namespace wispline::cli
