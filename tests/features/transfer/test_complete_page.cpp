// The complete page as a person reads it: every field missing, success and failure in both
// directions, the open and reveal actions of a received file and their failures, and where its
// buttons lead.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "../../app/shell_fixture.h"
#include "app/routes.h"
#include "features/complete/complete_page.h"
#include "platform/desktop/platform_utils_desktop.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/title_bar.h"
#include "shared/widgets/transient_message.h"

using namespace wispline;
using namespace wispline::test;
using namespace Qt::StringLiterals;

// open() puts the devices page and then the complete page on the router, and the static helpers
// text(), figures() and buttons() turn the widgets into plain strings, so a table row can state
// the whole page as string lists. The tests of the file actions install desktop calls that note
// what was asked and answer with success or failure. Navigation is judged by the router's list of
// paths after a button or key. cleanup() empties the desktop calls before the shell is torn down.
class TestCompletePage final : public QObject, ShellFixture {
    Q_OBJECT
private:
    CompletePage *open(std::any args)
    {
        // The devices page lies under the complete page, as the paths checked in
        // buttonsLeadHomeOrBackToTheDevices() show. Each call of open() adds both routes again on
        // top of what is there.
        router().push(routes::devices);
        router().push(routes::complete, std::move(args));
        settle();
        return qobject_cast<CompletePage *>(router().currentPage());
    }
    static QString text(QWidget *page, const QString &name)
    {
        // An ElidedLabel is asked for its full text, so the width of the window does not matter. A
        // name that is not found gives an empty string, which is how the tables state that no
        // error is shown.
        if (auto *elided = page->findChild<ElidedLabel *>(name))
            return elided->fullText();
        auto *label = page->findChild<QLabel *>(name);
        return label ? label->text() : QString();
    }
    // The figures shown, top to bottom, label and value.
    static QStringList figures(QWidget *page)
    {
        QStringList shown;
        // A caption is told from other labels by its buddy, which holds the value. isVisibleTo()
        // asks whether the label would show if the page did, so a hidden duration or speed is left
        // out even if the page itself is not on screen.
        for (QLabel *label : page->findChildren<QLabel *>())
            if (label->buddy() && label->isVisibleTo(page))
                shown << label->text() + u" = "_s + qobject_cast<QLabel *>(label->buddy())->text();
        return shown;
    }
    static QStringList buttons(QWidget *page)
    {
        QStringList names;
        // Hidden buttons are listed as well, so a button that does not apply must not be created
        // at all; hiding it would fail the comparison.
        for (QPushButton *button : page->findChildren<QPushButton *>())
            names << button->text();
        return names;
    }

private Q_SLOTS:
    void init()
    {
        setUpShell();
        makeShell();
    }
    void cleanup()
    {
        // The installed lambdas refer to a list that lived in the finished test, so they are
        // dropped before the teardown can reach them.
        PlatformUtilsDesktop::setDesktopCalls({});
        tearDownShell();
    }

    void showsTheOutcome_data()
    {
        // An empty optional stands for opening the route without an argument, which differs from
        // passing arguments left at their defaults.
        QTest::addColumn<std::optional<CompletePageArgs>>("args");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("figures");
        QTest::addColumn<QStringList>("buttons");
        // Nothing was timed, so no time or speed is made up.
        const QStringList zero{u"File Count = 0 files"_s, u"Total Size = 0 B"_s};
        // Without arguments the page falls back to a failed send, never to a success that did not
        // happen.
        QTest::newRow("no argument") << std::optional<CompletePageArgs>() << u"Send Failed"_s << QString() << zero
                                     << QStringList{u"Back to Retry"_s, u"Back to Home"_s};

        CompletePageArgs sent;
        sent.success = true;
        sent.fileCount = 3;
        // Size, duration and speed arrive as finished strings and are shown unchanged; only the
        // file count gets its unit from the page.
        sent.totalSize = u"1.5 MB"_s;
        sent.duration = u"2.0s"_s;
        sent.speed = u"768.0 KB/s"_s;
        sent.direction = TransferDirection::send;
        QTest::newRow("sent") << std::optional(sent) << u"Send Successful"_s << QString()
                              << QStringList{u"File Count = 3 files"_s, u"Total Size = 1.5 MB"_s,
                                             u"Duration = 2.0s"_s, u"Avg Speed = 768.0 KB/s"_s}
                              << QStringList{u"Back to Home"_s};

        CompletePageArgs declined;
        // No direction is set here, and the headline still speaks of sending, because that is the
        // default.
        declined.success = false;
        declined.errorMessage = u"User declined"_s;
        QTest::newRow("declined") << std::optional(declined) << u"Send Failed"_s << u"User declined"_s << zero
                                  << QStringList{u"Back to Retry"_s, u"Back to Home"_s};

        CompletePageArgs receivedNoPath;
        receivedNoPath.success = true;
        receivedNoPath.direction = TransferDirection::receive;
        // The path is set but empty. That counts as no path, so there is nothing to open or reveal
        // and one button remains.
        receivedNoPath.savedPath = QString();
        QTest::newRow("received, empty path") << std::optional(receivedNoPath) << u"Receive Successful"_s
                                              << QString() << zero << QStringList{u"Back to Home"_s};

        // Differs from the row before only in the path, so the two extra buttons can come from
        // nothing else.
        CompletePageArgs received = receivedNoPath;
        received.savedPath = u"/home/me/Downloads/Wispline/a.txt"_s;
        QTest::newRow("received") << std::optional(received) << u"Receive Successful"_s << QString() << zero
                                  << QStringList{u"Open File"_s, u"Show in Folder"_s, u"Back to Home"_s};

        CompletePageArgs receiveFailed;
        receiveFailed.success = false;
        receiveFailed.direction = TransferDirection::receive;
        receiveFailed.errorMessage = u"Disk full"_s;
        QTest::newRow("receive failed") << std::optional(receiveFailed) << u"Receive Failed"_s << u"Disk full"_s
                                        << zero << QStringList{u"Back to Retry"_s, u"Back to Home"_s};
    }
    void showsTheOutcome()
    {
        QFETCH(std::optional<CompletePageArgs>, args);
        QFETCH(QString, headline);
        QFETCH(QString, error);
        QFETCH(QStringList, figures);
        QFETCH(QStringList, buttons);
        // open({}) passes an empty std::any, which is what the page gets when nobody gave it an
        // argument.
        CompletePage *page = args ? open(*args) : open({});
        QVERIFY(page);
        QCOMPARE(text(page, u"CompleteHeadline"_s), headline);
        // The title bar knows two outcomes and no direction: "Receive Successful" and "Send
        // Successful" both give "Task completed".
        QCOMPARE(page->findChild<TitleBar *>()->title(),
                 headline.endsWith(u"Successful"_s) ? u"Task completed"_s : u"Task failed"_s);
        QCOMPARE(text(page, u"CompleteError"_s), error);
        // The class name is needed because the fetched columns figures and buttons hide the
        // helpers of the same name.
        QCOMPARE(TestCompletePage::figures(page), figures);
        QCOMPARE(TestCompletePage::buttons(page), buttons);
    }

    void opensAndRevealsTheReceivedFile_data()
    {
        QTest::addColumn<bool>("works");
        QTest::newRow("works") << true;
        QTest::newRow("fails") << false;
    }
    void opensAndRevealsTheReceivedFile()
    {
        QFETCH(bool, works);
        QStringList calls;
        DesktopCalls desktop;
        // The list is captured by reference to be read below, and works by value, so one row makes
        // the desktop calls succeed and the other makes them fail.
        desktop.openUrl = [&calls, works](QUrl url) {
            calls << u"open "_s + url.toLocalFile();
            return works;
        };
        // This call is a coroutine and its captures live in the lambda, not in the coroutine's
        // frame, so the lambda has to outlast the task it started.
        desktop.showItems = [&calls, works](QStringList uris) -> QCoro::Task<bool> {
            calls << u"show "_s + uris.join(u',');
            co_return works;
        };
        PlatformUtilsDesktop::setDesktopCalls(desktop);
        CompletePageArgs args;
        args.success = true;
        args.direction = TransferDirection::receive;
        // The space shows the difference between the two calls: opening gets the local path as it
        // is, revealing gets a URI with %20.
        args.savedPath = u"/tmp/in/a b.txt"_s;
        CompletePage *page = open(args);
        page->findChild<QPushButton *>(u"OpenFileButton"_s)->click();
        QTRY_COMPARE(calls.size(), 1);
        QCOMPARE(calls[0], u"open /tmp/in/a b.txt"_s);
        auto *message = m_window->findChild<TransientMessage *>();
        // Checks both ways at once: a visible message when opening failed, none when it worked.
        // Past this line a failed row has a valid pointer for the text checks.
        QCOMPARE(message != nullptr && message->isVisible(), !works);
        if (!works)
            QCOMPARE(message->text(), u"Failed to open the file"_s);
        page->findChild<QPushButton *>(u"ShowInFolderButton"_s)->click();
        // When the file manager cannot select the file, its folder is opened instead.
        const QStringList expected = works ? QStringList{u"show file:///tmp/in/a%20b.txt"_s}
                                           : QStringList{u"show file:///tmp/in/a%20b.txt"_s, u"open /tmp/in"_s};
        // mid(1) skips the entry left by the Open button. In the failing row the folder is tried
        // after the file, and as that fails too the message below appears.
        QTRY_COMPARE(calls.mid(1), expected);
        if (!works)
            QTRY_COMPARE(message->text(), u"Failed to show the file in folder"_s);
    }

    // Several files received: each is listed by the name it was saved under, and opens or shows
    // itself; past the first few the rest are counted.
    void listsSeveralSavedFiles_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("three") << 3;
        QTest::newRow("seven") << 7;
    }
    void listsSeveralSavedFiles()
    {
        QFETCH(int, count);
        QStringList calls;
        DesktopCalls desktop;
        desktop.openUrl = [&calls](QUrl url) {
            calls << u"open "_s + url.toLocalFile();
            return true;
        };
        desktop.showItems = [&calls](QStringList uris) -> QCoro::Task<bool> {
            calls << u"show "_s + uris.join(u',');
            co_return true;
        };
        PlatformUtilsDesktop::setDesktopCalls(desktop);
        CompletePageArgs args;
        args.success = true;
        args.direction = TransferDirection::receive;
        args.fileCount = count;
        // Names count from 1 while the list counts from 0, so index 1 is "notes (2).txt".
        for (int i = 0; i < count; ++i)
            args.savedPaths << u"/tmp/in/notes (%1).txt"_s.arg(i + 1);
        // The single path repeats the last entry of the list, yet with several files the page must
        // show the list and not the one-file buttons.
        args.savedPath = args.savedPaths.last();
        CompletePage *page = open(args);
        QVERIFY(!page->findChild<QPushButton *>(u"OpenFileButton"_s));
        const QList<QPushButton *> rows = page->findChildren<QPushButton *>(u"CompleteSavedFile"_s);
        const QList<IconButton *> reveals = page->findChildren<IconButton *>(u"CompleteSavedFileReveal"_s);
        // The limit is read from the page, so the test follows a change of it. Each listed file
        // has one open button and one reveal button.
        const int listed = qMin(count, int(CompletePage::maxListedSaved));
        QCOMPARE(rows.size(), listed);
        QCOMPARE(reveals.size(), listed);
        QCOMPARE(rows[1]->text(), u"notes (2).txt"_s);
        QCOMPARE(rows[1]->accessibleName(), u"Open notes (2).txt"_s);
        QCOMPARE(reveals[1]->accessibleName(), u"Show notes (2).txt in its folder"_s);
        // The second row is neither the first file nor the one in savedPath, so a row that opened
        // a fixed file would be caught.
        rows[1]->setFocus();
        QTest::keyClick(rows[1], Qt::Key_Return);
        QTRY_COMPARE(calls, QStringList{u"open /tmp/in/notes (2).txt"_s});
        reveals[0]->click();
        QTRY_COMPARE(calls.size(), 2);
        QCOMPARE(calls[1], u"show file:///tmp/in/notes%20(1).txt"_s);
        // When everything fits, the label is missing or empty and text() gives an empty string.
        // Otherwise it counts what is left: count minus the rows listed.
        QCOMPARE(text(page, u"CompleteSavedMore"_s), count > listed ? u"and %1 more"_s.arg(count - listed) : QString());
    }

    void buttonsLeadHomeOrBackToTheDevices()
    {
        CompletePageArgs failed;
        failed.success = false;
        open(failed);
        router().currentPage()->findChild<QPushButton *>(u"RetryButton"_s)->click();
        settle();
        // The path list was home, devices, complete. Retry puts a devices page in the place of the
        // complete page, which leaves devices twice.
        QCOMPARE(router().paths(), (QStringList{routes::home, routes::devices, routes::devices}));

        open(failed);
        // Escape counts as going home. The list now holds home, three times devices, and complete,
        // and the page drops everything above home instead of going back one step.
        QTest::keyClick(router().currentPage()->findChild<QPushButton *>(u"BackToHomeButton"_s), Qt::Key_Escape);
        settle();
        QCOMPARE(router().paths(), QStringList{routes::home});

        open(failed);
        router().currentPage()->findChild<QPushButton *>(u"BackToHomeButton"_s)->click();
        settle();
        // This time the list was just home, devices, complete, and the button itself must clear it
        // in the same way.
        QCOMPARE(router().paths(), QStringList{routes::home});
    }

    void readsInChinese()
    {
        // The language is set before the page opens, so the headline and the units are expected in
        // Chinese from the new page.
        settings().setLocaleStr(u"zh_CN"_s);
        CompletePageArgs sent;
        sent.success = true;
        sent.fileCount = 2;
        CompletePage *page = open(sent);
        QTRY_COMPARE(text(page, u"CompleteHeadline"_s), u"发送成功"_s);
        QVERIFY(figures(page).contains(u"文件数 = 2 个"_s));
    }
};

QTEST_MAIN(TestCompletePage)
#include "test_complete_page.moc"
