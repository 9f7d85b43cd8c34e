// The received files page driven as a person would: what each entry shows (its saved name),
// the empty state, deleting (the file stays), a record whose file is gone, opening and revealing.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "../app/shell_fixture.h"
#include "app/routes.h"
#include "core/storage/received_files_repository.h"
#include "core/storage/storage_providers.h"
#include "features/received_files/received_file_card.h"
#include "features/received_files/received_files_page.h"
#include "l10n/app_localizations.h"
#include "platform/desktop/desktop_calls.h"
#include "platform/desktop/platform_utils_desktop.h"
#include "shared/theme/app_colors.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/rounded_dialog.h"

using namespace wispline;
using namespace wispline::test;
using namespace Qt::StringLiterals;
using namespace std::chrono;

class TestReceivedFilesPage final : public QObject, ShellFixture {
    Q_OBJECT
private:
    ReceivedFilesPage *open()
    {
        router().push(routes::receivedFiles);
        settle();
        // The cast gives null when the router shows some other page.
        return qobject_cast<ReceivedFilesPage *>(router().currentPage());
    }
    // A record of a file that exists (or not) in the fixture's folder.
    ReceivedFileRecord record(const QString &id, const QString &name, bool onDisk = true,
                              const QString &type = u"image/png"_s)
    {
        const QString path = QDir(m_dir->path()).filePath(name);
        // With onDisk false the path is still filled in but nothing is created. The QFile closes
        // at the end of this block, so the bytes are on disk before the record is returned.
        if (onDisk) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("data");
        }
        // The size is a fixed 2048, not the 4 bytes written above, so a card that says 2.0 KB
        // (2048 / 1024) took it from the record.
        return ReceivedFileRecord{id, name, type, 2048, path, Clock::system().now()};
    }
    void store(const ReceivedFileRecord &r)
    {
        // The record is added through a local repository object; the tests rely on it writing to
        // the same storage the page reads later.
        ReceivedFilesRepository files = m_registry->receivedFilesRepository().state();
        files.addRecord(r);
    }

private Q_SLOTS:
    void init()
    {
        setUpShell();
        makeShell();
    }
    void cleanup()
    {
        // The lambdas hold references to locals of the finished test, so they must go before
        // anything can call them again.
        PlatformUtilsDesktop::setDesktopCalls({});
        tearDownShell();
    }


    void emptyStoreShowsTheEmptyState()
    {
        ReceivedFilesPage *page = open();
        QVERIFY(page);
        QVERIFY(page->isEmptyStateShown());
        QVERIFY(page->cards().isEmpty());
        QVERIFY(page->findChild<QLabel *>()->parentWidget());
    }

    void cardsShowTypeAgeSizeAndPath()
    {
        store(record(u"1"_s, u"old.zip"_s, true, u"application/zip"_s));
        store(record(u"2"_s, u"new.png"_s));
        ReceivedFilesPage *page = open();
        QCOMPARE(page->cards().size(), 2);
        QCOMPARE(page->cards()[0]->record().fileName, u"new.png"_s); // newest first
        QCOMPARE(page->cards()[0]->timeLabel()->text(), u"Just now"_s);
        QVERIFY(page->cards()[0]->accessibleName().contains(u"2.0 KB"_s));
        // The colour depends on the MIME type and needs no card. Image, video and audio have fixed
        // colours, PDF takes the theme's primary, and 7z falls back to the secondary text colour
        // while zip does not.
        QCOMPARE(ReceivedFileCard::typeColor(u"image/png"_s, page), QColor(0x66, 0xBB, 0x6A));
        QCOMPARE(ReceivedFileCard::typeColor(u"video/mp4"_s, page), QColor(0xEF, 0x53, 0x50));
        QCOMPARE(ReceivedFileCard::typeColor(u"audio/mpeg"_s, page), QColor(0xFF, 0xA7, 0x26));
        QCOMPARE(ReceivedFileCard::typeColor(u"application/pdf"_s, page), AppColors::primary(page));
        QCOMPARE(ReceivedFileCard::typeColor(u"application/x-7z-compressed"_s, page), AppColors::textSecondary(page));
        QVERIFY(ReceivedFileCard::typeColor(u"application/zip"_s, page) != AppColors::textSecondary(page));
    }

    // A file saved beside an older one of the same name is listed as it is on disk.
    void cardsShowTheSavedName()
    {
        ReceivedFileRecord renamed = record(u"1"_s, u"notes (1).txt"_s, true, u"text/plain"_s);
        // Only the offered name changes here. savedPath still ends in "notes (1).txt", so the name
        // checked below has to come from the path.
        renamed.fileName = u"notes.txt"_s; // as offered
        store(renamed);
        ReceivedFilesPage *page = open();
        QCOMPARE(page->cards().size(), 1);
        ReceivedFileCard *card = page->cards()[0];
        QCOMPARE(card->findChild<QLabel *>(u"ReceivedFileName"_s)->toolTip(), u"notes (1).txt"_s);
        QVERIFY(card->accessibleName().startsWith(u"notes (1).txt, "_s));
    }

    void deletingKeepsTheFileOnDisk_data()
    {
        // QTest runs the test once for each row, with init() and cleanup() around it, so the
        // cancel row starts with its own store.
        QTest::addColumn<bool>("confirm");
        QTest::newRow("delete") << true;
        QTest::newRow("cancel") << false;
    }
    void deletingKeepsTheFileOnDisk()
    {
        QFETCH(bool, confirm);
        const ReceivedFileRecord only = record(u"1"_s, u"photo.png"_s);
        store(only);
        ReceivedFilesPage *page = open();
        QCOMPARE(page->cards().size(), 1);
        page->cards().first()->deleteButton()->click();
        // confirmDialog() is null while no dialog is up, so its buttons are collected only after
        // it shows.
        QTRY_VERIFY(page->confirmDialog() && page->confirmDialog()->isVisible());
        const QList<QPushButton *> buttons = page->confirmDialog()->findChildren<QPushButton *>();
        const QString choice = confirm ? u"Delete"_s : u"Cancel"_s;
        for (QPushButton *button : buttons)
            if (button->text() == choice)
                button->click();
        if (confirm) {
            QTRY_VERIFY(page->isEmptyStateShown());
            // The empty page could be a matter of display alone; the count proves that the record
            // left the storage too.
            QCOMPARE(m_registry->receivedFilesRepository().state().count(), 0);
        } else {
            QTRY_VERIFY(!page->confirmDialog());
            QCOMPARE(page->cards().size(), 1);
        }
        QVERIFY(QFile::exists(only.savedPath));
    }

    void missingFileIsSaidAndOpeningFailsInWords()
    {
        // Stored first, so it ends up as the second card: cards()[0] is here.png.
        store(record(u"1"_s, u"gone.pdf"_s, false, u"application/pdf"_s));
        store(record(u"2"_s, u"here.png"_s));
        QStringList opened;
        DesktopCalls calls;
        calls.openUrl = [&opened](QUrl url) {
            opened << url.toLocalFile();
            return true;
        };
        // Both ways of opening write to the same list, so the test holds whichever of them is
        // used.
        calls.shellOpen = [&opened](QString path) {
            opened << path;
            return true;
        };
        PlatformUtilsDesktop::setDesktopCalls(calls);
        ReceivedFilesPage *page = open();
        QCOMPARE(page->cards().size(), 2);
        ReceivedFileCard *here = page->cards()[0];
        ReceivedFileCard *gone = page->cards()[1];
        QVERIFY(gone->isMissing());
        QVERIFY(!gone->missingLabel()->isHidden());
        QCOMPARE(gone->missingLabel()->text(), u"File no longer on disk"_s);
        QVERIFY(here->missingLabel()->isHidden());

        // Enter opens the file with its program.
        here->setFocus();
        QTest::keyClick(here, Qt::Key_Return);
        QTRY_COMPARE(opened, QStringList{here->record().savedPath});
        // A missing file is not handed to the desktop; the person is told why.
        gone->setFocus();
        QTest::keyClick(gone, Qt::Key_Return);
        // Looked up again on each poll, as the label may not exist yet. An absent or hidden label
        // reads as an empty string, which keeps the wait going.
        auto message = [this] {
            auto *label = m_window->findChild<QLabel *>(u"TransientMessage"_s);
            return label && label->isVisible() ? label->text() : QString();
        };
        QTRY_COMPARE(message(), u"Failed to open the file: File no longer on disk"_s);
        // Still the single entry made by here.png.
        QCOMPARE(opened.size(), 1);
    }

    // A received folder is one card: a folder icon in the primary colour, its name as saved, how
    // many files and bytes; Enter opens the folder and its button shows it in its parent.
    void aReceivedFolderIsOneCard()
    {
        const QString folder = QDir(m_dir->path()).filePath(u"Holiday (1)"_s);
        QVERIFY(QDir().mkpath(folder));
        ReceivedFileRecord record{u"f"_s, u"Holiday (1)"_s, u"inode/directory"_s, 3'000'000, folder,
                                  Clock::system().now(), 12};
        store(record);
        QStringList opened;
        QStringList shown;
        DesktopCalls calls;
        calls.openUrl = [&opened](QUrl url) {
            opened << url.toLocalFile();
            return true;
        };
        calls.showItems = [&shown](QStringList uris) -> QCoro::Task<bool> {
            shown << uris;
            co_return true;
        };
        PlatformUtilsDesktop::setDesktopCalls(calls);
        ReceivedFilesPage *page = open();
        QCOMPARE(page->cards().size(), 1);
        ReceivedFileCard *card = page->cards()[0];
        QVERIFY(!card->isMissing());
        QCOMPARE(card->findChild<QLabel *>(u"ReceivedFileName"_s)->toolTip(), u"Holiday (1)"_s);
        QVERIFY(card->accessibleName().contains(u"12 files, 2.9 MB"_s));
        QCOMPARE(ReceivedFileCard::typeColor(record.fileType, page), AppColors::primary(page));
        card->setFocus();
        QTest::keyClick(card, Qt::Key_Return);
        QTRY_COMPARE(opened, QStringList{folder});
        QTest::mouseClick(card->revealButton(), Qt::LeftButton);
        QTRY_COMPARE(shown, QStringList{QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)});

        // Gone from the disk, the folder says so like a file.
        QVERIFY(QDir(folder).removeRecursively());
        store(ReceivedFileRecord{u"g"_s, u"Scans"_s, u"inode/directory"_s, 10, folder, Clock::system().now(), 1});
        QTRY_COMPARE(page->cards().size(), 2);
        QVERIFY(page->cards()[0]->isMissing());
        QCOMPARE(page->cards()[0]->missingLabel()->text(), u"Folder no longer on disk"_s);
    }
};

QTEST_MAIN(TestReceivedFilesPage)
#include "test_received_files_page.moc"
