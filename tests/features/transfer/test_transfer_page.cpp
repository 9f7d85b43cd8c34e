// The transfer page driven as a person sees it: what it shows before and during a transfer, that
// it follows its own task only, how it ends on the complete page (with the saved path of a
// received file), cancelling, and a real send to a receiver on loopback. Plus the tables of the
// figures it hands on.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTest>

#include "../../app/shell_fixture.h"
#include "app/navigation_args.h"
#include "core/network/http/https_server.h"
#include "core/network/protocol/constants.h"
#include "core/network/protocol/json_fields.h"
#include "app/routes.h"
#include "core/network/transfer/send_job.h"
#include "features/complete/complete_page.h"
#include "features/transfer/transfer_page.h"
#include "shared/widgets/elided_label.h"
#include "platform/desktop/platform_utils_desktop.h"
#include "shared/widgets/progress_ring.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/title_bar.h"
#include "shared/theme/app_colors.h"
#include "support/test_identity.h"
#include "support/transfer_node.h"

using namespace wispline;
using namespace wispline::test;
using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace {
// Receiving is played without a network: a test registers a task with the window's own transfer
// service, changes the fields by hand and calls _notifyUpdate() so that the page sees them.
// Sending is real: the page connects over loopback to a second node or to a small HTTPS server
// written in the test. A transfer ends with the complete page in place of the transfer page, or
// with a step back when the user cancels, and the tests read that from the router's paths and the
// page's labels. The file sizes given here must match the bytes on disk wherever a file is really
// sent.
FileInfo file(const QString &id, const QString &name, qint64 size)
{
    FileInfo f;
    f.id = id;
    f.fileName = name;
    f.fileSize = size;
    f.fileType = u"application/octet-stream"_s;
    return f;
}

// The port stays at its default and the fingerprint is a row of 64 equal letters, so a test that
// really connects uses receiver.peer() or fills in the port and fingerprint itself.
DeviceInfo peer(const QString &alias)
{
    DeviceInfo d;
    d.alias = alias;
    d.address = u"127.0.0.1"_s;
    d.fingerprint = QString(64, u'C');
    return d;
}
} // namespace

class TestTransferPage final : public QObject, ShellFixture {
    Q_OBJECT
private:
    TransferService &service() { return m_registry->transferService(); }
    TransferPage *open(std::any args)
    {
        router().push(routes::transfer, std::move(args));
        settle();
        // Null when the router ended up on another page.
        return qobject_cast<TransferPage *>(router().currentPage());
    }
    // A receiving task as the receive page registers it.
    std::shared_ptr<TransferTask> receiving(const QList<FileInfo> &files)
    {
        // The test and the service share this one task, so a cancel made through the page shows in
        // the status that the test reads.
        return service().startReceiveTask(files, peer(u"Desk"_s));
    }
    TransferPageArgs receiveArgs(const TransferTask &task)
    {
        TransferPageArgs args;
        args.device = task.device;
        args.files = task.files;
        args.direction = TransferDirection::receive;
        // The id ties the page to one task. The sending tests leave it unset, because their task
        // does not exist until the page has started the send.
        args.taskId = task.id;
        return args;
    }
    static QString text(QWidget *page, const QString &name)
    {
        // A label that is not there reads as an empty string, the same as one without text.
        if (auto *elided = page->findChild<ElidedLabel *>(name))
            return elided->fullText();
        auto *label = page->findChild<QLabel *>(name);
        return label ? label->text() : QString();
    }
    // Null while another page is current, so waiting for this to be non-null is how the tests wait
    // for the end of a transfer.
    CompletePage *completePage() { return qobject_cast<CompletePage *>(router().currentPage()); }

private Q_SLOTS:
    void init()
    {
        setUpShell();
        makeShell();
    }
    void cleanup()
    {
        // The lambdas refer to locals of the test that has just ended, so they are removed before
        // the teardown.
        PlatformUtilsDesktop::setDesktopCalls({});
        tearDownShell();
    }

    void withoutAnArgumentItWaitsForNothing()
    {
        TransferPage *page = open({});
        QVERIFY(page);
        QCOMPARE(page->findChild<TitleBar *>()->title(), u"Sending"_s);
        QCOMPARE(text(page, u"TransferPercent"_s), u"0"_s);
        QCOMPARE(text(page, u"TransferFileName"_s), u"Preparing..."_s);
        QCOMPARE(text(page, u"TransferSpeed"_s), u"0 B/s"_s);
        QCOMPARE(text(page, u"TransferRemaining"_s), u"Calculating..."_s);
        // With no task at all the ring stands still at 0; turning is kept for a task that exists
        // but is pending, as aPendingTaskSpins() checks.
        QVERIFY(!page->ring()->isIndeterminate());
    }

    // Speed and time left in the user's language, as the task moves.
    void figuresInTheUsersLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("remaining");
        // Only the wording is fixed. The number depends on the clock, so any digits will do.
        QTest::newRow("English") << u"en_US"_s << u"^\\d+ s remaining$"_s;
        QTest::newRow("Chinese") << u"zh_CN"_s << u"^剩余 \\d+秒$"_s;
    }
    void figuresInTheUsersLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, remaining);
        settings().setLocaleStr(locale);
        const auto task = receiving({file(u"a"_s, u"a.bin"_s, 100'000)});
        TransferPage *page = open(receiveArgs(*task));
        QVERIFY(page);
        task->status = TransferStatus::transferring;
        // Sets up a rate that can be worked out: 40,000 bytes in about 2 s is some 20,000 B/s, or
        // 19.5 KB/s counted by 1024, and the 60,000 bytes left need about 3 s.
        task->startTime = Clock::system().now() - std::chrono::seconds(2);
        task->currentFileIndex = 0;
        task->currentFileBytesSent = 40'000;
        // Assigning the fields tells nobody; this call passes the new state on to whoever listens
        // to the service.
        service()._notifyUpdate(*task);
        QTRY_VERIFY(QRegularExpression(remaining).match(text(page, u"TransferRemaining"_s)).hasMatch());
        QVERIFY2(text(page, u"TransferSpeed"_s).endsWith(u" KB/s"_s), qPrintable(text(page, u"TransferSpeed"_s)));
    }

    // The speed is what moved in the time since acceptance, while it moves and on the complete
    // page; the time spent waiting for the saved paths afterwards is not the transfer's. A
    // transfer that failed on the way shows no speed (its declared size never moved).
    void speedIsWhatMoved_data()
    {
        QTest::addColumn<bool>("completes");
        QTest::newRow("completed") << true;
        QTest::newRow("failed at a fifth") << false;
    }
    void speedIsWhatMoved()
    {
        QFETCH(bool, completes);
        constexpr qint64 size = 10 * 1024 * 1024;
        const auto task = receiving({file(u"a"_s, u"a.bin"_s, size)});
        TransferPage *page = open(receiveArgs(*task));
        QVERIFY(page);
        task->status = TransferStatus::transferring;
        task->startTime = Clock::system().now() - std::chrono::seconds(4);
        task->currentFileBytesSent = size / 5;
        service()._notifyUpdate(*task);
        // 2 MiB in 4 s (and the few milliseconds of the test).
        QTRY_VERIFY2(QRegularExpression(u"^51[12]\\.\\d KB/s$"_s).match(text(page, u"TransferSpeed"_s)).hasMatch(),
                     qPrintable(text(page, u"TransferSpeed"_s)));

        if (completes) {
            task->totalBytesSent = size;
            task->currentFileBytesSent = 0;
            task->currentFileIndex = 1;
            task->status = TransferStatus::completed;
        } else {
            task->status = TransferStatus::failed;
            task->errorMessage = u"Connection lost"_s;
        }
        service()._notifyUpdate(*task);
        // No saved path is reported: the page waits for it before it moves on.
        QTRY_VERIFY_WITH_TIMEOUT(completePage(), 10000);
        // What a screen reader reads: each figure's label names its value.
        const auto figure = [this](const QString &name) {
            for (QLabel *label : completePage()->findChildren<QLabel *>())
                if (label->text() == name && label->buddy() && label->isVisible())
                    return qobject_cast<QLabel *>(label->buddy())->text();
            return QString();
        };
        QCOMPARE(figure(u"Avg Speed"_s), completes ? u"2.5 MB/s"_s : QString());
        QCOMPARE(figure(u"Duration"_s), completes ? u"4.0 s"_s : QString());
    }

    void followsItsOwnTaskOnly()
    {
        const auto mine = receiving({file(u"a"_s, u"first.bin"_s, 1000), file(u"b"_s, u"second.bin"_s, 1000)});
        const auto other = receiving({file(u"x"_s, u"other.bin"_s, 1000)});
        TransferPage *page = open(receiveArgs(*mine));
        QVERIFY(page);
        QCOMPARE(page->findChild<TitleBar *>()->title(), u"Receiving"_s);
        // The page may take up its task a little after it opens, so this is waited for before the
        // other task starts to move.
        QTRY_VERIFY(page->shownTask() && page->shownTask()->id == mine->id);
        QCOMPARE(text(page, u"TransferFileName"_s), u"first.bin"_s);

        // The other transfer moves and even completes: this page neither moves nor leaves.
        other->currentFileBytesSent = 900;
        service()._notifyUpdate(*other);
        // The update of the other task has been delivered by now, so the ring and the shown task
        // can be compared without a wait.
        QCOMPARE(page->shownTask()->id, mine->id);
        QCOMPARE(page->ring()->value(), 0.0);
        other->status = TransferStatus::completed;
        service()._notifyUpdate(*other);

        // Its own task at 40 %.
        mine->currentFileIndex = 0;
        // Progress counts the whole transfer, not the current file: 800 of 1000 + 1000 bytes is
        // 0.4, though the first file alone stands at 80 %.
        mine->currentFileBytesSent = 800;
        service()._notifyUpdate(*mine);
        QCOMPARE(page->ring()->value(), 0.4);
        QCOMPARE(text(page, u"TransferPercent"_s), u"40"_s);
        QCOMPARE(page->ring()->arcColor(), AppColors::primary(page));
        // Gives the event loop time for a late navigation caused by the other task's completion;
        // checked at once, the page would still be there in either case.
        QTest::qWait(50);
        QCOMPARE(router().currentPage(), page);
    }

    void aCompletedReceiveHandsOnTheLastSavedFile()
    {
        const auto task = receiving({file(u"a"_s, u"first.bin"_s, 10), file(u"b"_s, u"photo.jpg"_s, 2048)});
        TransferPage *page = open(receiveArgs(*task));
        QVERIFY(page);
        // The signal names its task, and the page keeps the paths that carry its own id, in the
        // order they come.
        Q_EMIT service().fileReceived(task->id, task->files[0], u"/saved/first.bin"_s);
        // A file of another task stored meanwhile is not this page's.
        Q_EMIT service().fileReceived(u"another"_s, task->files[1], u"/saved/elsewhere.jpg"_s);
        // The index is one past the last file (0 and 1 are the files), and 2058 is 10 + 2048, the
        // sum of both.
        task->currentFileIndex = 2;
        task->totalBytesSent = 2058;
        task->status = TransferStatus::completed;
        // At this moment the page knows only the first path. If it built the complete page right
        // here, the path that follows would be lost and one file would be listed instead of two.
        service()._notifyUpdate(*task);
        // As on the wire: the last file's stored path comes with the answer, after the snapshot.
        Q_EMIT service().fileReceived(task->id, task->files[1], u"/saved/photo (1).jpg"_s);
        QTRY_VERIFY(completePage());
        CompletePage *done = completePage();
        QCOMPARE(text(done, u"CompleteHeadline"_s), u"Receive Successful"_s);
        // Two files stored: each listed by its saved name.
        const QList<QPushButton *> saved = done->findChildren<QPushButton *>(u"CompleteSavedFile"_s);
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved[1]->text(), u"photo (1).jpg"_s);
        // The complete page took the place of the transfer page, so going back from it cannot
        // return to a finished transfer.
        QCOMPARE(router().paths(), (QStringList{routes::home, routes::complete}));

        // Opening the last goes to the file that arrived last.
        QStringList opened;
        DesktopCalls calls;
        calls.openUrl = [&opened](QUrl url) {
            opened.append(url.toLocalFile());
            return true;
        };
        PlatformUtilsDesktop::setDesktopCalls(calls);
        // Nothing exists under /saved. The replaced call just notes the path, which must be the
        // one with " (1)" and not the offered name.
        saved[1]->click();
        QTRY_COMPARE(opened, QStringList{u"/saved/photo (1).jpg"_s});
    }

    // A received folder is one row on the complete page (its name as saved, count and size; it
    // opens the folder and shows it in its own), beside the loose files listed as before.
    void aReceivedFolderIsOneRowOnTheCompletePage()
    {
        FileInfo a = file(u"a"_s, u"a.txt"_s, 10);
        a.relativePath = u"Trip/a.txt"_s;
        FileInfo b = file(u"b"_s, u"b.txt"_s, 20);
        b.relativePath = u"Trip/day1/b.txt"_s;
        const FileInfo c = file(u"c"_s, u"c.pdf"_s, 5);
        const auto task = receiving({a, c, b});
        TransferPage *page = open(receiveArgs(*task));
        QVERIFY(page);
        Q_EMIT service().fileReceived(task->id, a, u"/saved/Trip (1)/a.txt"_s);
        Q_EMIT service().fileReceived(task->id, c, u"/saved/c.pdf"_s);
        task->currentFileIndex = 3;
        task->totalBytesSent = 35;
        task->status = TransferStatus::completed;
        service()._notifyUpdate(*task);
        Q_EMIT service().fileReceived(task->id, b, u"/saved/Trip (1)/day1/b.txt"_s);
        QTRY_VERIFY(completePage());
        CompletePage *done = completePage();
        const QList<QPushButton *> folders = done->findChildren<QPushButton *>(u"CompleteSavedFolder"_s);
        QCOMPARE(folders.size(), 1);
        QCOMPARE(folders[0]->text(), u"Trip (1)"_s);
        QCOMPARE(folders[0]->accessibleName(), u"Open Trip (1)"_s);
        QCOMPARE(folders[0]->accessibleDescription(), u"2 files, 30 B"_s);
        QCOMPARE(done->findChild<QLabel *>(u"CompleteSavedFolderSummary"_s)->text(), u"2 files, 30 B"_s);
        const QList<QPushButton *> files = done->findChildren<QPushButton *>(u"CompleteSavedFile"_s);
        QCOMPARE(files.size(), 1);
        QCOMPARE(files[0]->text(), u"c.pdf"_s);
        settings().setLocaleStr(u"zh_CN"_s);
        QTRY_COMPARE(done->findChild<QLabel *>(u"CompleteSavedFolderSummary"_s)->text(), u"2 个文件，30 B"_s);
        settings().setLocaleStr(u"en_US"_s);

        QStringList opened;
        QStringList revealed;
        DesktopCalls calls;
        calls.openUrl = [&opened](QUrl url) {
            opened.append(url.toLocalFile());
            return true;
        };
        calls.showItems = [&revealed](QStringList uris) -> QCoro::Task<bool> {
            revealed.append(uris);
            co_return true;
        };
        PlatformUtilsDesktop::setDesktopCalls(calls);
        folders[0]->click();
        QTRY_COMPARE(opened, QStringList{u"/saved/Trip (1)"_s});
        done->findChildren<IconButton *>(u"CompleteSavedFileReveal"_s).first()->click();
        QTRY_COMPARE(revealed, QStringList{u"file:///saved/Trip%20(1)"_s});
    }

    void aFailedTaskIsShownInTheDangerColourAndEndsWithItsReason()
    {
        const auto task = receiving({file(u"a"_s, u"first.bin"_s, 10)});
        TransferPage *page = open(receiveArgs(*task));
        // The failure is sent only after the page has taken up the task, so that the page is there
        // to show it.
        QTRY_VERIFY(page->shownTask());
        task->status = TransferStatus::failed;
        task->errorMessage = u"Disk full"_s;
        service()._notifyUpdate(*task);
        // Has to be read right after the update, before the event loop runs again, because the
        // page is then replaced by the complete page.
        QCOMPARE(page->ring()->arcColor(), AppColors::danger(page));
        QTRY_VERIFY(completePage());
        QCOMPARE(text(completePage(), u"CompleteHeadline"_s), u"Receive Failed"_s);
        QCOMPARE(text(completePage(), u"CompleteError"_s), u"Disk full"_s);
    }

    // A receive that its sender ended: the complete page says so in the user's language, not in
    // the service's English.
    void aReceiveEndedByItsSenderSaysSoInTheUsersLanguage_data()
    {
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("error");
        // The causes go through the table as int and are cast back to the enum in the test.
        const int cancelled = int(TransferEndCause::senderCancelled);
        const int silent = int(TransferEndCause::senderStoppedResponding);
        QTest::newRow("cancelled, English") << cancelled << u"en_US"_s << u"Receive Failed"_s << u"The sender cancelled"_s;
        QTest::newRow("cancelled, Chinese") << cancelled << u"zh_CN"_s << u"接收失败"_s << u"发送方已取消传输"_s;
        QTest::newRow("silent, English") << silent << u"en_US"_s << u"Receive Failed"_s
                                         << u"The sender stopped responding"_s;
        QTest::newRow("silent, Chinese") << silent << u"zh_CN"_s << u"接收失败"_s << u"发送方已停止响应"_s;
    }
    void aReceiveEndedByItsSenderSaysSoInTheUsersLanguage()
    {
        QFETCH(int, cause);
        QFETCH(QString, locale);
        QFETCH(QString, headline);
        QFETCH(QString, error);
        settings().setLocaleStr(locale);
        const auto task = receiving({file(u"a"_s, u"first.bin"_s, 10)});
        TransferPage *page = open(receiveArgs(*task));
        QTRY_VERIFY(page->shownTask());
        task->status = TransferStatus::failed;
        task->endCause = TransferEndCause(cause);
        // The message is the same in all four rows, also for the sender that went silent, so the
        // expected texts can only come from endCause.
        task->errorMessage = u"The sender cancelled"_s; // the service's own words, in English
        service()._notifyUpdate(*task);
        QTRY_VERIFY(completePage());
        QCOMPARE(text(completePage(), u"CompleteHeadline"_s), headline);
        QCOMPARE(text(completePage(), u"CompleteError"_s), error);
    }

    void aPendingTaskSpins()
    {
        const auto task = receiving({file(u"a"_s, u"first.bin"_s, 10)});
        // Set before the page opens, so that the first state it sees is already the pending one.
        task->status = TransferStatus::pending;
        TransferPage *page = open(receiveArgs(*task));
        service()._notifyUpdate(*task);
        QTRY_VERIFY(page->ring()->isIndeterminate());
        QVERIFY(page->ring()->isSpinning());
        task->status = TransferStatus::transferring;
        service()._notifyUpdate(*task);
        // No wait here: the ring must stop with the very update that says the transfer has
        // started.
        QVERIFY(!page->ring()->isSpinning());
    }

    void cancellingStopsTheTaskAndLeaves_data()
    {
        // 0 clicks the button, 1 clicks the back arrow, and any other value takes the last branch,
        // which presses Escape.
        QTest::addColumn<int>("how");
        QTest::newRow("button") << 0;
        QTest::newRow("back arrow") << 1;
        QTest::newRow("Escape") << 2;
    }
    void cancellingStopsTheTaskAndLeaves()
    {
        QFETCH(int, how);
        const auto task = receiving({file(u"a"_s, u"first.bin"_s, 10)});
        TransferPage *page = open(receiveArgs(*task));
        QTRY_VERIFY(page->shownTask());
        if (how == 0)
            page->findChild<QPushButton *>(u"CancelTransferButton"_s)->click();
        else if (how == 1)
            page->findChild<TitleBar *>()->backButton()->click();
        else
            QTest::keyClick(page->findChild<QPushButton *>(u"CancelTransferButton"_s), Qt::Key_Escape);
        // Read before settle(), so the task must be cancelled within the click or key press and
        // not at some later turn of the event loop.
        QCOMPARE(task->status, TransferStatus::cancelled);
        settle();
        // A cancel by the user goes straight back; unlike a failure it does not lead to the
        // complete page.
        QCOMPARE(router().paths(), QStringList{routes::home});
    }

    // The receiver refuses the PIN: the page asks for it again over itself, saying how many tries
    // are left, and sends the same files on the same acceptance. Right on a later try, the files
    // arrive; the prompt dismissed, the transfer is cancelled as with the button (the receiver is
    // told, and the page goes back saying so); wrong every time, the send fails with the reason
    // in the user's language and the receiver is told.
    void aRefusedPinIsAskedAgain_data()
    {
        QTest::addColumn<QStringList>("retries"); // typed into the prompts after the first refusal; "" dismisses
        QTest::addColumn<QString>("outcome");
        QTest::newRow("right the second time") << QStringList{u"4321"_s} << u"sent"_s;
        QTest::newRow("right the third time") << QStringList{u"9999"_s, u"4321"_s} << u"sent"_s;
        QTest::newRow("given up") << QStringList{QString()} << u"cancelled"_s;
        // Together with the 1111 that the transfer starts with these are three refused PINs, which
        // must use up SendJob::maxPinTries for the send to fail.
        QTest::newRow("wrong every time") << QStringList{u"1112"_s, u"1113"_s} << u"failed"_s;
    }
    void aRefusedPinIsAskedAgain()
    {
        QFETCH(QStringList, retries);
        QFETCH(QString, outcome);
        TransferNode receiver(u"receiver"_s, u"Desk"_s);
        receiver.setStoredPin(true, u"4321"_s);
        QVERIFY(receiver.startServer());
        std::shared_ptr<TransferTask> receiving;
        connect(receiver.service.get(), &TransferService::receiveRequestStream, receiver.service.get(),
                [&receiver, &receiving](const ReceiveRequest &r) {
                    // The task is started before the answer goes out, so it already exists when
                    // the sender's first upload arrives.
                    receiving = receiver.service->startReceiveTask(r.files, r.sender);
                    r.respond(true);
                });
        QTemporaryDir sources;
        const QString path = sources.filePath(u"notes.txt"_s);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(5000, 'p'));
        // Closing flushes the 5000 bytes to disk, so the sender finds as many as the FileInfo
        // below promises.
        out.close();
        FileInfo notes = file(u"1"_s, u"notes.txt"_s, 5000);
        notes.filePath = path;
        // Done before the route is pushed, because the page starts to send once it is open.
        service().setDeviceInfo(peer(u"Me"_s));

        TransferPageArgs args;
        args.device = receiver.peer();
        args.files = {notes};
        args.direction = TransferDirection::send;
        args.pin = u"1111"_s;
        // The selection page lies under the transfer, so that giving up has somewhere to return to
        // other than home.
        router().push(routes::filePicker, receiver.peer());
        router().push(routes::transfer, args);
        // The 1111 in the arguments is the first try and is already spent, so the first prompt
        // offers one less than the maximum and each later prompt one less again.
        int triesLeft = SendJob::maxPinTries - 1;
        for (const QString &typed : std::as_const(retries)) {
            QDialog *prompt = nullptr;
            // The dialog is looked up inside the condition so that each poll asks again. The field
            // tells the PIN prompt from any other dialog, and the long limit leaves room for a
            // real connection.
            QTRY_VERIFY_WITH_TIMEOUT((prompt = openDialog()) && prompt->findChild<QLineEdit *>(u"pinField"_s), 10000);
            QCOMPARE(prompt->accessibleDescription(),
                     u"The receiver did not accept that PIN. Tries left: %1"_s.arg(triesLeft--));
            // The transfer is still on, on the same acceptance.
            QCOMPARE(router().currentPath(), std::optional<QString>(routes::transfer));
            // A refused PIN must not end the receiver's task: the next try uploads to the same
            // acceptance instead of asking the receiver's user again.
            QVERIFY(receiving && receiving->status == TransferStatus::transferring);
            auto *field = prompt->findChild<QLineEdit *>(u"pinField"_s);
            // An empty entry in the table means closing the prompt rather than submitting an empty
            // PIN.
            if (typed.isEmpty()) {
                QTest::keyClick(field, Qt::Key_Escape);
            } else {
                QTest::keyClicks(field, typed);
                QTest::keyClick(field, Qt::Key_Return);
            }
            // Waits until this prompt is gone or another has taken its place. Otherwise the next
            // round could find the old one and type into it.
            QTRY_VERIFY(!openDialog() || openDialog() != prompt);
        }
        if (outcome == u"sent"_s) {
            QTRY_VERIFY_WITH_TIMEOUT(completePage(), 15000);
            QCOMPARE(text(completePage(), u"CompleteHeadline"_s), u"Send Successful"_s);
            QCOMPARE(receiver.savedFiles(), QStringList{u"notes.txt"_s});
            // The same task that saw the refused tries is the one that completes; no second one
            // was started for the retry.
            QCOMPARE(receiving->status, TransferStatus::completed);
            return;
        }
        if (outcome == u"cancelled"_s) {
            // Back to the selection, saying so.
            QTRY_COMPARE(router().paths(), (QStringList{routes::home, routes::filePicker}));
            auto *said = m_window->findChild<QLabel *>(u"TransientMessage"_s);
            QVERIFY(said && said->isVisible());
            QCOMPARE(said->text(), u"Transfer cancelled"_s);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(completePage(), 15000);
            QCOMPARE(text(completePage(), u"CompleteHeadline"_s), u"Send Failed"_s);
            QCOMPARE(text(completePage(), u"CompleteError"_s), u"Incorrect PIN code"_s);
            // After the last refusal there is nothing left to try, so no prompt may be open over
            // the complete page.
            QVERIFY(!openDialog());
        }
        // Either way the receiver was told and ends its task at once.
        QTRY_COMPARE(receiving->status, TransferStatus::failed);
        // The receiver hears the same from both endings: a send that ran out of PIN tries is
        // reported as cancelled by the sender, like one that was given up.
        QCOMPARE(receiving->endCause, TransferEndCause::senderCancelled);
        QVERIFY(receiver.savedFiles().isEmpty());
    }

    // The sender cancels in the middle of a file: the page goes back saying so, and the receiver
    // ends its task at once with the sender's reason.
    void cancellingASendTellsTheReceiver()
    {
        TransferNode receiver(u"receiver"_s, u"Desk"_s);
        QVERIFY(receiver.startServer());
        std::shared_ptr<TransferTask> receiving;
        connect(receiver.service.get(), &TransferService::receiveRequestStream, receiver.service.get(),
                [&receiver, &receiving](const ReceiveRequest &r) {
                    // As in the PIN test, the task has to exist before the acceptance is sent.
                    receiving = receiver.service->startReceiveTask(r.files, r.sender);
                    r.respond(true);
                });
        QTemporaryDir sources;
        const QString path = sources.filePath(u"big.bin"_s);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Blocks of 1 MiB written 256 times make a file of 256 MiB, large enough that the upload
        // is still running when the cancel button is clicked.
        const QByteArray block(1 << 20, 'b');
        for (int i = 0; i < 256; ++i)
            out.write(block);
        out.close();
        FileInfo big = file(u"1"_s, u"big.bin"_s, qint64(256) << 20);
        big.filePath = path;
        service().setDeviceInfo(peer(u"Me"_s));
        TransferPageArgs args;
        args.device = receiver.peer();
        args.files = {big};
        args.direction = TransferDirection::send;
        router().push(routes::transfer, args);
        auto *page = qobject_cast<TransferPage *>(router().currentPage());
        QVERIFY(page);
        // At least one byte must have gone out before the click, or the cancel would fall before
        // the file and not in the middle of it.
        QTRY_VERIFY_WITH_TIMEOUT(page->shownTask() && page->shownTask()->transferredBytes() > 0, 15000);
        page->findChild<QPushButton *>(u"CancelTransferButton"_s)->click();
        settle();
        QCOMPARE(router().paths(), QStringList{routes::home});
        auto *said = m_window->findChild<QLabel *>(u"TransientMessage"_s);
        // The notice belongs to the window, so it can still be read after the transfer page has
        // gone.
        QVERIFY(said && said->isVisible());
        QCOMPARE(said->text(), u"Transfer cancelled"_s);
        QTRY_COMPARE(receiving->status, TransferStatus::failed);
        QCOMPARE(receiving->endCause, TransferEndCause::senderCancelled);
        // Polled, which allows for the receiver dropping the unfinished file a little after its
        // task has changed to failed.
        QTRY_VERIFY(receiver.savedFiles().isEmpty());
    }

    // A receiver built only to the written protocol (no cancel request: it answers 404): a PIN it
    // refuses is still asked again and then works, and a cancel still ends the page the same way.
    void aReceiverWithoutTheCancelRequest_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("PIN right the second time") << u"pin"_s;
        QTest::newRow("cancelled mid-file") << u"cancel"_s;
    }
    void aReceiverWithoutTheCancelRequest()
    {
        QFETCH(QString, how);
        const TestIdentity &id = TestIdentity::get(u"older"_s);
        // Both lists are declared before the server whose handler refers to them, so they are
        // destroyed after it.
        QStringList seen;
        QList<int> notFound;
        http::HttpsServer older(id.serverConfiguration(), [&](http::HttpRequest &request) -> QCoro::Task<> {
            const QByteArray path = request.head().path();
            // Each request is noted before it is answered, as method and path, for example "POST
            // /up/1".
            seen.append(QString::fromUtf8(request.head().method + ' ' + path));
            if (path == ProtocolConstants::prepareUploadPath().toUtf8()) {
                const QByteArray body = co_await request.readAll(1 << 20);
                const Json offer = json_fields::parse(body);
                PrepareUploadResponse answer;
                answer.sessionId = u"s"_s;
                answer.pinRequired = true;
                const Json &offered = offer.at("files");
                // The offer holds its files as an object, so the loop goes over the values and
                // takes the id of each. File "1" gets "/up/1" as the place to upload to.
                for (auto it = offered.begin(); it != offered.end(); ++it) {
                    const QString fileId = QString::fromStdString(it.value()["id"].get<std::string>());
                    answer.files.append({fileId, u"/up/"_s + fileId});
                }
                co_await request.respondJson(200, json_fields::dump(answer.toJson()));
            } else if (path.startsWith("/up/")) {
                const auto pin = request.head().field(ProtocolConstants::headerPin().toLatin1());
                // A missing PIN and a wrong one get the same 403, and it is sent without reading
                // the body, so the sender has to cope with an answer that comes before its upload
                // is finished.
                if (!pin || *pin != "4321") {
                    co_await request.respondJson(403, QByteArray(R"({"error":"PIN required or incorrect"})"));
                    co_return;
                }
                // The body is read to its end before the 200 goes out; an empty chunk marks the
                // end.
                while (!(co_await request.readChunk()).isEmpty()) {
                }
                co_await request.respondJson(200, QByteArray(R"({"status":"ok"})"));
            } else {
                // Keeps the position in seen of each request this server does not know. The cancel
                // request ends up here.
                notFound.append(seen.size() - 1);
                co_await request.respond(404, QByteArray("Not Found"), QByteArray());
            }
        });
        // Port 0 lets the system choose a free one, so the real number can be read only after
        // listen() has succeeded.
        QVERIFY(older.listen(QHostAddress::LocalHost, 0));
        DeviceInfo to = peer(u"Older"_s);
        to.port = older.serverPort();
        // The record must carry the fingerprint of the identity the server uses, in place of the
        // filler that peer() puts there.
        to.fingerprint = id.fingerprint;

        QTemporaryDir sources;
        const QString path = sources.filePath(u"f.bin"_s);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The cancel row needs a file that takes a while, the PIN row only one that arrives.
        const qint64 size = how == u"cancel"_s ? qint64(256) << 20 : 3000;
        const QByteArray block(1 << 20, 'o');
        // Writes whole blocks and then the rest. 3000 bytes take one write of min(3000, 1048576),
        // after which left is negative and the loop ends; 256 MiB take 256 writes.
        for (qint64 left = size; left > 0; left -= block.size())
            out.write(block.constData(), std::min<qint64>(left, block.size()));
        out.close();
        FileInfo f = file(u"1"_s, u"f.bin"_s, size);
        f.filePath = path;
        service().setDeviceInfo(peer(u"Me"_s));
        TransferPageArgs args;
        args.device = to;
        args.files = {f};
        args.direction = TransferDirection::send;
        // The PIN row starts with a wrong code to bring up the prompt. The cancel row starts with
        // the right one, so that the upload gets going at all.
        args.pin = how == u"pin"_s ? u"1111"_s : u"4321"_s;
        router().push(routes::transfer, args);
        auto *page = qobject_cast<TransferPage *>(router().currentPage());
        QVERIFY(page);
        if (how == u"pin"_s) {
            QDialog *prompt = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((prompt = openDialog()) && prompt->findChild<QLineEdit *>(u"pinField"_s), 10000);
            QTest::keyClicks(prompt->findChild<QLineEdit *>(u"pinField"_s), u"4321"_s);
            QTest::keyClick(prompt->findChild<QLineEdit *>(u"pinField"_s), Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(completePage(), 15000);
            QCOMPARE(text(completePage(), u"CompleteHeadline"_s), u"Send Successful"_s);
            // Asking for the PIN again must not cancel the transfer in between, so no cancel
            // request may have been sent.
            QCOMPARE(seen.count(u"POST "_s + ProtocolConstants::cancelPath()), 0);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(page->shownTask() && page->shownTask()->transferredBytes() > 0, 15000);
        page->findChild<QPushButton *>(u"CancelTransferButton"_s)->click();
        settle();
        QCOMPARE(router().paths(), QStringList{routes::home});
        auto *said = m_window->findChild<QLabel *>(u"TransientMessage"_s);
        QVERIFY(said && said->isVisible());
        QCOMPARE(said->text(), u"Transfer cancelled"_s);
        // The notice went, was answered 404, and changed nothing here.
        QCoro::waitFor(service().cancelNoticesSent(std::chrono::seconds(10)));
        // One click sends one notice: the 404 must not make the sender try again.
        QCOMPARE(seen.count(u"POST "_s + ProtocolConstants::cancelPath()), 1);
        // The cancel request is also the only thing this receiver did not know, so the sender
        // asked for nothing else outside the protocol.
        QCOMPARE(notFound.size(), 1);
        // Checked a second time, now that the 404 has come back, because a late error could still
        // have moved the router.
        QCOMPARE(router().paths(), QStringList{routes::home});
    }

    void sendsToARealReceiverAndEndsOnTheCompletePage_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("error");
        QTest::newRow("accepted") << true << u"Send Successful"_s << QString();
        QTest::newRow("declined") << false << u"Send Failed"_s << u"The receiver declined"_s;
    }
    void sendsToARealReceiverAndEndsOnTheCompletePage()
    {
        QFETCH(bool, accept);
        QFETCH(QString, headline);
        QFETCH(QString, error);
        TransferNode receiver(u"receiver"_s, u"Desk"_s);
        QVERIFY(receiver.startServer());
        connect(receiver.service.get(), &TransferService::receiveRequestStream, receiver.service.get(),
                [&receiver, accept](const ReceiveRequest &r) {
                    if (accept)
                        receiver.service->startReceiveTask(r.files, r.sender);
                    r.respond(accept);
                });
        QTemporaryDir sources;
        const QString path = sources.filePath(u"notes.txt"_s);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(300'000, 'w'));
        out.close();
        FileInfo notes = file(u"1"_s, u"notes.txt"_s, 300'000);
        notes.filePath = path;
        DeviceInfo me = peer(u"Me"_s);
        service().setDeviceInfo(me);

        TransferPageArgs args;
        args.device = receiver.peer();
        args.files = {notes};
        args.direction = TransferDirection::send;
        router().push(routes::transfer, args);
        QTRY_VERIFY_WITH_TIMEOUT(completePage(), 15000);
        QCOMPARE(router().paths(), (QStringList{routes::home, routes::complete}));
        QCOMPARE(text(completePage(), u"CompleteHeadline"_s), headline);
        QCOMPARE(text(completePage(), u"CompleteError"_s), error);
        if (accept) {
            QCOMPARE(receiver.savedFiles(), QStringList{u"notes.txt"_s});
            return;
        }
        QVERIFY(receiver.savedFiles().isEmpty());
        // The receiver said no: offering the same again is no resume; choosing again stays.
        QVERIFY(!completePage()->findChild<QPushButton *>(u"ResumeButton"_s));
        auto *retry = completePage()->findChild<QPushButton *>(u"RetryButton"_s);
        QVERIFY(retry && retry->isVisible());
        QCOMPARE(retry->text(), u"Back to Retry"_s);
    }

    // Resume offers from the transfer page, whose wait for the answer is bounded as the picker's:
    // the offer is taken back (the receiver sees it withdrawn) and the page goes back saying so
    // in the picker's words. Run out under a page pushed over it, the offer is taken back at once
    // and the page goes once it is on top again.
    void aResumedOfferWaitsForTheAnswerAtMostTheBound_data()
    {
        QTest::addColumn<bool>("covered");
        QTest::newRow("on top") << false;
        QTest::newRow("under another page") << true;
    }
    void aResumedOfferWaitsForTheAnswerAtMostTheBound()
    {
        QFETCH(bool, covered);
        TransferNode receiver(u"receiver"_s, u"Desk"_s);
        QVERIFY(receiver.startServer());
        QSignalSpy offers(receiver.service.get(), &TransferService::receiveRequestStream);
        QSignalSpy withdrawn(receiver.service.get(), &TransferService::receiveRequestWithdrawn);
        QTemporaryDir sources;
        QFile out(sources.filePath(u"a.txt"_s));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("abc");
        out.close();
        FileInfo a = file(u"1"_s, u"a.txt"_s, 3);
        a.filePath = out.fileName();
        service().setDeviceInfo(peer(u"Me"_s));
        TransferPageArgs args;
        args.device = receiver.peer();
        args.files = {a};
        args.direction = TransferDirection::send;
        router().push(routes::transfer, args);
        auto *page = qobject_cast<TransferPage *>(router().currentPage());
        QVERIFY(page);
        page->setReceiverAnswerTimeout(milliseconds(1500));
        QVERIFY(offers.wait(5000));
        QVERIFY(page->isWaitingForAnswer());
        if (covered) {
            router().push(routes::receivedFiles);
            QTRY_COMPARE_WITH_TIMEOUT(withdrawn.size(), 1, 10000);
            settle();
            QCOMPARE(router().paths(), (QStringList{routes::home, routes::transfer, routes::receivedFiles}));
            router().pop();
        }
        QTRY_COMPARE_WITH_TIMEOUT(router().paths(), QStringList{routes::home}, 10000);
        auto *said = m_window->findChild<QLabel *>(u"TransientMessage"_s);
        QVERIFY(said && said->isVisible());
        QCOMPARE(said->text(), u"Desk did not answer within 1 min. The offer was withdrawn."_s);
        QTRY_COMPARE(withdrawn.size(), 1);
        QVERIFY(receiver.savedFiles().isEmpty());
    }

    // A send that broke off offers Resume (by keyboard, named for screen readers, in both languages),
    // which offers the same files and folders to the same device again; the receiver that now
    // accepts keeps the folder as one record.
    void resumeOffersTheSameFilesAgain()
    {
        TransferNode receiver(u"receiver"_s, u"Desk"_s);
        QVERIFY(receiver.startServer());
        QList<ReceiveRequest> offers;
        connect(receiver.service.get(), &TransferService::receiveRequestStream, receiver.service.get(),
                [&receiver, &offers](const ReceiveRequest &r) {
                    offers.append(r);
                    const auto task = receiver.service->startReceiveTask(r.files, r.sender);
                    r.respond(true);
                    if (offers.size() == 1) // the first breaks off: the receiver stops it
                        receiver.service->cancelTransfer(task->id);
                });
        QTemporaryDir sources;
        QDir(sources.path()).mkpath(u"Trip/day1"_s);
        QList<FileInfo> files;
        for (const auto &[relative, size] : {std::pair{u"Trip/a.txt"_s, 120}, {u"Trip/day1/b.txt"_s, 40}}) {
            QFile out(sources.filePath(relative));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QByteArray(size, 'r'));
            FileInfo f = file(QString::number(files.size() + 1), QFileInfo(relative).fileName(), size);
            f.filePath = out.fileName();
            f.relativePath = relative;
            files.append(f);
        }
        service().setDeviceInfo(peer(u"Me"_s));
        TransferPageArgs args;
        args.device = receiver.peer();
        args.files = files;
        args.direction = TransferDirection::send;
        args.emptyFolders = {u"Trip/empty"_s};
        router().push(routes::transfer, args);
        QTRY_VERIFY_WITH_TIMEOUT(completePage(), 15000);
        QCOMPARE(text(completePage(), u"CompleteHeadline"_s), u"Send Failed"_s);
        auto *resume = completePage()->findChild<QPushButton *>(u"ResumeButton"_s);
        QVERIFY(resume && resume->isVisible());
        QCOMPARE(resume->accessibleName(), u"Resume"_s);
        QCOMPARE(resume->accessibleDescription(), u"Offer the same files to Desk again"_s);
        QCOMPARE(resume->focusPolicy(), Qt::StrongFocus);

        settings().setLocaleStr(u"zh_CN"_s);
        QTRY_COMPARE(resume->text(), u"继续发送"_s);
        settings().setLocaleStr(u"en_US"_s);
        QTRY_COMPARE(resume->text(), u"Resume"_s);

        resume->setFocus(Qt::TabFocusReason);
        QTest::keyClick(resume, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(offers.size() == 2 && completePage()
                                     && text(completePage(), u"CompleteHeadline"_s) == u"Send Successful"_s,
                                 15000);
        QCOMPARE(router().paths(), (QStringList{routes::home, routes::complete}));
        QCOMPARE(offers[1].sender.fingerprint, offers[0].sender.fingerprint);
        QCOMPARE(offers[1].files.size(), 2);
        for (qsizetype i = 0; i < 2; ++i) {
            QCOMPARE(offers[1].files[i].id, files[i].id);
            QCOMPARE(offers[1].files[i].relativePath, files[i].relativePath);
        }
        QCOMPARE(offers[1].emptyFolders, QStringList{u"Trip/empty"_s});
        // The first, broken-off offer already placed its folder, so the receiver may have
        // named this one anew ("Trip (1)"); the files keep their places inside it.
        QTRY_COMPARE(receiver.records().size(), 1);
        const ReceivedFileRecord folder = receiver.records().first();
        const QString top = folder.fileName;
        QVERIFY2(top.startsWith(u"Trip"_s), qPrintable(top));
        QCOMPARE(receiver.savedFiles(), (QStringList{top + u"/a.txt"_s, top + u"/day1/b.txt"_s}));
        QVERIFY(QFileInfo(receiver.saveFolder() + u"/"_s + top + u"/empty"_s).isDir());
        // The folder is one record: its name, where it is, how many files and bytes.
        QCOMPARE(folder.savedPath, receiver.saveFolder() + u"/"_s + top);
        QCOMPARE(folder.fileCount, std::optional<qint64>(2));
        QCOMPARE(folder.fileSize, 160);
        QVERIFY(folder.isFolder());
    }
};

QTEST_MAIN(TestTransferPage)
#include "test_transfer_page.moc"
