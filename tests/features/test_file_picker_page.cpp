// The file picker driven as a person would, in the shell, with a file dialog the test answers:
// the ids and types of picked and dropped files, the list and its two ways of removing, the
// buttons, the PIN dialog, and sending to a real receiver on loopback up to the transfer page.
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include "../app/shell_fixture.h"
#include "app/navigation_args.h"
#include "app/routes.h"
#include "core/network/protocol/picked_files.h"
#include "core/utils/waker.h"
#include "features/file_picker/file_item.h"
#include "features/file_picker/file_picker_page.h"
#include "features/file_picker/pin_prompt.h"
#include "platform/desktop/file_dialog_service.h"
#include "shared/widgets/file_type_icon.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/rounded_dialog.h"
#include "support/stand_in_page.h"
#include "support/test_env.h"
#include "support/transfer_node.h"

using namespace wispline;
using namespace wispline::test;
using namespace Qt::StringLiterals;

namespace {

// Answers each pick with what the test put in `next`; `hold` keeps the dialog "open" until
// release() is called, `failure` makes the dialog fail.
class FakeFileDialog final : public FileDialogService {
public:
    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(QWidget *, QString) override
    {
        ++calls;
        if (hold)
            co_await m_release.wait();
        if (failure)
            throw std::runtime_error(failure->toStdString());
        co_return next;
    }
    QCoro::Task<std::optional<QString>> pickFolder(QWidget *, QString) override
    {
        ++calls;
        co_return std::optional<QString>(nextFolder); // a copy: co_return would move the member out
    }
    void release() { m_release.notify(); }

    std::optional<QList<PickedFile>> next;
    std::optional<QString> nextFolder;
    std::optional<QString> failure;
    bool hold = false;
    int calls = 0;

private:
    Waker m_release;
};

// Sets no port, so it serves tests that do not connect and as the base for the sender's own
// details. Tests that really send take the receiver's peer() as target instead.
DeviceInfo desk()
{
    DeviceInfo d;
    d.alias = u"Desk"_s;
    d.deviceType = DeviceType::desktop;
    d.address = u"127.0.0.1"_s;
    d.fingerprint = QString(64, u'C');
    return d;
}

// File ids end in the time in milliseconds since the epoch; this gives the same number from the
// test's clock, so that whole ids can be compared.
qint64 msOf(TimePoint t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

} // namespace

class TestFilePickerPage final : public QObject, ShellFixture {
    Q_OBJECT
private:
    // A member rather than a local, because the fixture is handed its address and the shell uses
    // it for as long as it runs.
    FakeFileDialog m_dialog;
    // Moves only when a test advances it, and init() does not set it back. Tests therefore read
    // now() for the expected time instead of assuming a fixed start.
    ManualClock m_clock;
    // One folder serves all tests of the run. Creating a file under a name used before overwrites
    // it, since opening for writing alone truncates.
    QTemporaryDir m_files;

    FilePickerPage *open(std::optional<DeviceInfo> target = desk())
    {
        if (target)
            router().push(routes::filePicker, *target);
        else
            router().push(routes::filePicker);
        settle();
        return qobject_cast<FilePickerPage *>(router().currentPage());
    }
    // A real file of `size` bytes under the test's folder.
    PickedFile file(const QString &name, qint64 size = 10)
    {
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(size, 'x'));
        return {name, size, path};
    }
    // `name` under the test's folder: day1/a.jpg (100 bytes), day1/b.jpg (50), notes.txt (10) and
    // an empty folder "empty".
    QString makeFolder(const QString &name)
    {
        const QDir root(m_files.path());
        root.mkpath(name + u"/day1"_s);
        root.mkpath(name + u"/empty"_s);
        for (const auto &[path, size] : {std::pair{u"/day1/a.jpg"_s, 100}, {u"/day1/b.jpg"_s, 50}, {u"/notes.txt"_s, 10}}) {
            QFile f(root.filePath(name + path));
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(size, 'x'));
        }
        return root.filePath(name);
    }
    void pick(FilePickerPage *page, const QList<PickedFile> &files)
    {
        m_dialog.next = files;
        QTest::mouseClick(page->selectButton(), Qt::LeftButton);
        QTRY_VERIFY(!page->isPicking());
    }
    QString message() const
    {
        auto *label = m_window->findChild<QLabel *>(u"TransientMessage"_s);
        return label && label->isVisible() ? label->text() : QString();
    }
    // The argument the transfer page was built with (a stand-in page keeps it).
    std::optional<TransferPageArgs> transferArgs()
    {
        return standInArgument<TransferPageArgs>(router().currentPage(), routes::transfer);
    }

private Q_SLOTS:
    void init()
    {
        m_dialog.next.reset();
        m_dialog.nextFolder.reset();
        m_dialog.failure.reset();
        m_dialog.hold = false;
        m_dialog.calls = 0;
        m_fileDialog = &m_dialog;
        m_adjustFactories = [this](ProviderFactories &f) { f.clock = &m_clock; };
        // The transfer page is stood in for, so that what it is handed can be read.
        m_buildPage = routesWithStandInFor(routes::transfer);
        setUpShell();
        makeShell();
    }
    void cleanup() { tearDownShell(); }

    // Each row runs a name through both steps: the extension gives the type, and that type, not
    // the name, gives the icon. A change to either table can therefore break a row.
    void typesAndIconsByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<AppIcon>("icon");
        QTest::newRow("upper-case pdf") << u"report.PDF"_s << u"application/pdf"_s << AppIcon::document;
        QTest::newRow("jpeg") << u"photo.Jpeg"_s << u"image/jpeg"_s << AppIcon::image;
        QTest::newRow("png") << u"a.png"_s << u"image/png"_s << AppIcon::image;
        QTest::newRow("webp") << u"a.webp"_s << u"image/webp"_s << AppIcon::image;
        QTest::newRow("mkv") << u"film.mkv"_s << u"video/x-matroska"_s << AppIcon::video;
        QTest::newRow("avi") << u"film.avi"_s << u"video/avi"_s << AppIcon::video;
        QTest::newRow("mp3") << u"song.mp3"_s << u"audio/mpeg"_s << AppIcon::audio;
        QTest::newRow("flac") << u"song.flac"_s << u"audio/flac"_s << AppIcon::audio;
        QTest::newRow("zip") << u"a.zip"_s << u"application/zip"_s << AppIcon::archive;
        QTest::newRow("rar") << u"a.rar"_s << u"application/x-rar-compressed"_s << AppIcon::archive;
        // The type holds neither "zip" nor "rar", so the archive rule does not match and the plain
        // file icon is used, although the file is an archive.
        QTest::newRow("7z is no zip") << u"backup.7z"_s << u"application/x-7z-compressed"_s << AppIcon::file;
        // Only what follows the last dot counts: that is "gz", which has no type of its own here,
        // so the general binary type is used.
        QTest::newRow("tar.gz by its last part") << u"archive.tar.gz"_s << u"application/octet-stream"_s << AppIcon::file;
        QTest::newRow("no dot") << u"README"_s << u"application/octet-stream"_s << AppIcon::file;
        // The dot is there but nothing follows it, so it counts the same as a name without an
        // extension.
        QTest::newRow("dot at the end") << u"notes."_s << u"application/octet-stream"_s << AppIcon::file;
        QTest::newRow("accepted but not in the table") << u"logo.svg"_s << u"application/octet-stream"_s << AppIcon::file;
        QTest::newRow("text") << u"a.txt"_s << u"text/plain"_s << AppIcon::file;
        QTest::newRow("json") << u"a.json"_s << u"application/json"_s << AppIcon::file;
        // The type contains the word "document", yet the document icon is not given: in these rows
        // that icon goes with "pdf" in the type.
        QTest::newRow("docx") << u"a.docx"_s
                              << u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s
                              << AppIcon::file;
        QTest::newRow("pptx") << u"a.pptx"_s
                              << u"application/vnd.openxmlformats-officedocument.presentationml.presentation"_s
                              << AppIcon::file;
    }
    void typesAndIconsByName()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(AppIcon, icon);
        QCOMPARE(PickedFiles::inferMimeType(name), type);
        QCOMPARE(fileTypeIcon(type), icon);
    }

    // Made-up types that match two rules at once, to fix the order: the image, video and audio
    // prefixes come first, then "pdf" anywhere, then "zip" or "rar" anywhere, and last the plain
    // file.
    void iconRulesByType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<AppIcon>("icon");
        QTest::newRow("image before pdf") << u"image/pdf"_s << AppIcon::image;
        QTest::newRow("video") << u"video/webm"_s << AppIcon::video;
        QTest::newRow("audio before zip") << u"audio/zip"_s << AppIcon::audio;
        QTest::newRow("pdf inside") << u"application/x-pdf"_s << AppIcon::document;
        QTest::newRow("pdf before zip") << u"application/pdf+zip"_s << AppIcon::document;
        // No rule for gzip is needed: the letters "zip" inside "gzip" are enough for the archive
        // icon.
        QTest::newRow("gzip contains zip") << u"application/gzip"_s << AppIcon::archive;
        QTest::newRow("rar inside") << u"application/vnd.rar"_s << AppIcon::archive;
        QTest::newRow("other") << u"text/plain"_s << AppIcon::file;
    }
    void iconRulesByType()
    {
        QFETCH(QString, type);
        QFETCH(AppIcon, icon);
        QCOMPARE(fileTypeIcon(type), icon);
    }

    void theDialogOffersSixtyExtensions()
    {
        const QStringList &extensions = FileDialogService::extensions();
        QCOMPARE(extensions.size(), 60);
        // Putting the list in a set drops repeats, so the same size again proves that no extension
        // is listed twice.
        QCOMPARE(QSet<QString>(extensions.cbegin(), extensions.cend()).size(), 60);
        QVERIFY(extensions.contains(u"py"_s));
        // Checks the form of the filter too: each extension is written with a star and a dot, and
        // a blank stands between two of them.
        QVERIFY(FileDialogService::nameFilter().contains(u"*.pdf *.doc"_s));
    }

    void idsOfOnePickShareTheTime()
    {
        FilePickerPage *page = open();
        QVERIFY(page);
        // Read before the pick. The clock stands still, so the files of that pick must carry this
        // very time.
        const qint64 t1 = msOf(m_clock.now());
        // A name of two Chinese characters, a blank and 2024.pdf; a file without a path is skipped
        // before indexes are counted.
        pick(page, {file(u"报告 2024.pdf"_s), {u"gone.txt"_s, 5, QString()}, file(u"a😀b.txt"_s)});
        QCOMPARE(page->files().size(), 2);
        // Two Chinese characters and a blank become three underscores, while digits, letters and
        // the dot are kept. Then follow the index 0 and the time.
        QCOMPARE(page->files()[0].id, u"___2024.pdf-0-"_s + QString::number(t1));
        // The index is 1 and not 2, because the file without a path was dropped before counting.
        // The emoji is a surrogate pair, so it leaves two underscores between the letters.
        QCOMPARE(page->files()[1].id, u"a__b.txt-1-"_s + QString::number(t1)); // two UTF-16 units
        // Only the id is rewritten; the name shown and sent keeps its original characters.
        QCOMPARE(page->files()[0].fileName, u"报告 2024.pdf"_s);
        QCOMPARE(page->files()[0].fileType, u"application/pdf"_s);
        QCOMPARE(page->files()[0].fileSize, 10);
        QCOMPARE(page->files()[0].filePath, m_files.filePath(u"报告 2024.pdf"_s));
        // No hash is worked out at this stage, so picking does not have to read the files through.
        QVERIFY(!page->files()[0].sha256);

        // The same file again, later: appended, counted from 0, with the new time.
        m_clock.advance(std::chrono::milliseconds(1500));
        // The index starts again at 0 with each pick, so for the same name only the time keeps the
        // ids apart: t1 in the first, t1 + 1500 here.
        pick(page, {file(u"报告 2024.pdf"_s)});
        QCOMPARE(page->files().size(), 3);
        QCOMPARE(page->files()[2].id, u"___2024.pdf-0-"_s + QString::number(t1 + 1500));
        QVERIFY(page->files()[2].id != page->files()[0].id);
    }

    void aLongNameStillMakesAnIdReceiversAccept()
    {
        // File systems allow 255 bytes a name: 250 letters make an id receivers would refuse
        // (more than 256 characters) unless the name part is cut.
        const QString name = QString(250, u'n') + u".txt"_s;
        // The name has 250 + 4 = 254 characters and "-12-1700000000000" adds 17, which makes 271.
        // To stay within 256, the name part may keep at most 239.
        const QString id = PickedFiles::fileId(name, 12, 1'700'000'000'000);
        QVERIFY(id.size() <= FileInfo::maxIdLength);
        // The cut falls on the name and not on the end: index and time are what make an id unique,
        // so they must survive whole.
        QVERIFY(id.endsWith(u"-12-1700000000000"_s));
        FileInfo info;
        info.id = id;
        info.fileName = name;
        // Passes the id through writing and parsing, the way a receiver gets it, to show that it
        // is accepted and comes back unchanged.
        QCOMPARE(FileInfo::fromJson(info.toJson()).id, id);
        // A short name is kept whole.
        QCOMPARE(PickedFiles::fileId(u"a b"_s, 0, 5), u"a_b-0-5"_s);
    }

    void buttonsFollowTheSelection()
    {
        FilePickerPage *page = open();
        QCOMPARE(page->sendButton()->text(), u"Send"_s);
        QVERIFY(!page->sendButton()->isEnabled());
        QCOMPARE(page->fileArea()->objectName(), u"FilePickerEmpty"_s);
        pick(page, {file(u"a.png"_s), file(u"b.mp4"_s), file(u"c.txt"_s)});
        QCOMPARE(page->sendButton()->text(), u"Send (3)"_s);
        QCOMPARE(page->sendButton()->accessibleName(), u"Send (3)"_s);
        QVERIFY(page->sendButton()->isEnabled());
        QCOMPARE(page->fileArea()->objectName(), u"FilePickerList"_s);
        QCOMPARE(page->items()[1]->sizeLabel()->text(), u"10 B"_s);

        // The language changes while the page is open with files chosen. The page has to translate
        // its texts in place and keep both the selection and the count in the button.
        settings().setLocaleStr(u"zh_CN"_s);
        QTRY_COMPARE(page->sendButton()->text(), u"发送 (3)"_s);
        QCOMPARE(page->selectButton()->text(), u"选择文件"_s);
        // The name of the file is part of the label, so that someone using a screen reader can
        // tell one row's cross from another's.
        QCOMPARE(page->items()[0]->removeButton()->accessibleName(), u"移除 a.png"_s);
    }

    void theTargetStrip()
    {
        FilePickerPage *page = open();
        QVERIFY(page->targetStrip()->isVisible());
        QCOMPARE(page->targetLabel()->text(), u"Send to Desk"_s);
        router().pop();
        settle();
        // nullopt has to be written out, because open() without an argument would bring desk() as
        // the target.
        page = open(std::nullopt);
        QVERIFY(!page->targetStrip()->isVisible());
        // Files but nowhere to send them: said so, nothing offered.
        pick(page, {file(u"a.png"_s)});
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        QCOMPARE(message(), u"No target device selected"_s);
        QVERIFY(!page->waitingDialog());
    }

    void pickingStateCancelAndFailure()
    {
        FilePickerPage *page = open();
        m_dialog.hold = true;
        m_dialog.next = QList<PickedFile>{file(u"a.png"_s)};
        QTest::mouseClick(page->selectButton(), Qt::LeftButton);
        // Checked straight after the click, with no waiting: the pick runs up to the held dialog
        // within the click itself.
        QVERIFY(page->isPicking());
        QVERIFY(!page->selectButton()->isEnabled());
        // A second press while the dialog is open opens no second dialog.
        page->pickFiles();
        QCOMPARE(m_dialog.calls, 1);
        m_dialog.release();
        QTRY_VERIFY(!page->isPicking());
        QVERIFY(page->selectButton()->isEnabled());
        QCOMPARE(page->files().size(), 1);

        m_dialog.hold = false;
        m_dialog.next.reset(); // cancelled
        // pick() puts an empty list into next, so this press is answered with no files. The press
        // after the following reset is answered with no list at all, a real cancel. Neither may
        // touch the one file already chosen.
        pick(page, {});
        m_dialog.next.reset();
        QTest::mouseClick(page->selectButton(), Qt::LeftButton);
        QTRY_VERIFY(!page->isPicking());
        QCOMPARE(page->files().size(), 1);

        m_dialog.failure = u"no such folder"_s;
        QTest::mouseClick(page->selectButton(), Qt::LeftButton);
        // The text of the exception follows the prefix, so the user sees the reason the dialog
        // gave.
        QTRY_COMPARE(message(), u"Failed to select files: no such folder"_s);
        // Picking must end after a failure as well, or the select button would stay disabled for
        // good.
        QVERIFY(!page->isPicking());
        QCOMPARE(page->files().size(), 1);
    }

    // Without the mouse: Enter on the focused select button opens the dialog, and when it closes
    // the keyboard is on the next step (send once there are files, else select again).
    void theKeyboardCarriesOnAfterTheDialog_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("files chosen") << true;
        QTest::newRow("cancelled") << false;
    }
    void theKeyboardCarriesOnAfterTheDialog()
    {
        QFETCH(bool, chosen);
        FilePickerPage *page = open();
        m_dialog.hold = true;
        // In the cancelled row next is left as init() set it, without a value.
        if (chosen)
            m_dialog.next = QList<PickedFile>{file(u"a.bin"_s)};
        page->selectButton()->setFocus();
        // The key goes to whichever widget has the focus in the window, as from a real keyboard,
        // and not straight to the button.
        QTest::keyClick(page->window()->focusWidget(), Qt::Key_Return);
        QCOMPARE(m_dialog.calls, 1);
        m_dialog.release();
        QTRY_VERIFY(!page->isPicking());
        QAbstractButton *expected = chosen ? page->sendButton() : page->selectButton();
        // The select button is disabled while the dialog is open, and Qt takes the focus away from
        // a disabled widget. The page therefore has to place the focus itself once the pick is
        // over.
        QCOMPARE(page->window()->focusWidget(), expected);

        // Enter again presses whatever the keyboard is on; Tab moves on from there.
        m_dialog.hold = false;
        m_dialog.next.reset();
        page->selectButton()->setFocus();
        // Enter on the number pad is a different key code from Return and has to press the button
        // as well.
        QTest::keyClick(page->window()->focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(m_dialog.calls, 2);
        QTRY_VERIFY(!page->isPicking());
        QTest::keyClick(page->window()->focusWidget(), Qt::Key_Tab);
        QVERIFY(page->window()->focusWidget() != nullptr);
    }

    void removeByCrossAndBySwipe()
    {
        FilePickerPage *page = open();
        pick(page, {file(u"a.png"_s), file(u"b.png"_s), file(u"c.png"_s), file(u"d.png"_s)});
        // The drags below are computed from the width of a row, so the layout must have given it a
        // real one first.
        QTRY_VERIFY(page->items()[1]->width() > 100);

        QTest::mouseClick(page->items()[1]->removeButton(), Qt::LeftButton);
        QCOMPARE(page->files().size(), 3);
        // Taking b out of a, b, c, d moves c up to index 1, which shows that the right row went
        // and the order was kept.
        QCOMPARE(page->files()[1].fileName, u"c.png"_s);

        // A short drag springs back; one past the threshold towards the start removes the row.
        FileItem *item = page->items()[0];
        const int y = item->height() / 2;
        const int right = item->width() - 10;
        // Half the threshold: for a width w the pointer travels w times swipeRemoveFraction,
        // divided by 2, to the left. That is enough to move the card but not to remove it.
        const int shortEnd = right - int(item->width() * FileItem::swipeRemoveFraction / 2);
        QTest::mousePress(item, Qt::LeftButton, {}, QPoint(right, y));
        QTest::mouseMove(item, QPoint(shortEnd, y));
        // The offset is negative towards the left, and the card follows the pointer while the
        // button is still down.
        QVERIFY(item->swipeOffset() < 0);
        QTest::mouseRelease(item, Qt::LeftButton, {}, QPoint(shortEnd, y));
        QCOMPARE(item->swipeOffset(), 0);
        QCOMPARE(page->files().size(), 3);
        // A drag the other way does not move the card.
        QTest::mousePress(item, Qt::LeftButton, {}, QPoint(10, y));
        QTest::mouseMove(item, QPoint(right, y));
        QCOMPARE(item->swipeOffset(), 0);
        QTest::mouseRelease(item, Qt::LeftButton, {}, QPoint(right, y));
        QCOMPARE(page->files().size(), 3);

        // Goes 20 pixels beyond the threshold, so that rounding the product to a whole number
        // cannot leave the drag just short of it.
        const int farEnd = right - int(item->width() * FileItem::swipeRemoveFraction) - 20;
        QTest::mousePress(item, Qt::LeftButton, {}, QPoint(right, y));
        QTest::mouseMove(item, QPoint(farEnd, y));
        // The release removes the row, so item must not be used after this line.
        QTest::mouseRelease(item, Qt::LeftButton, {}, QPoint(farEnd, y));
        QCOMPARE(page->files().size(), 2);
        QCOMPARE(page->files()[0].fileName, u"c.png"_s);

        // Removing the last brings back the empty state and disables send.
        QTest::mouseClick(page->items()[0]->removeButton(), Qt::LeftButton);
        // The items are fetched afresh for each click, because the row that was first is gone
        // after the click before.
        QTest::mouseClick(page->items()[0]->removeButton(), Qt::LeftButton);
        QVERIFY(page->files().isEmpty());
        QCOMPARE(page->fileArea()->objectName(), u"FilePickerEmpty"_s);
        QVERIFY(!page->sendButton()->isEnabled());
        QCOMPARE(page->sendButton()->text(), u"Send"_s);
    }

    void droppedFilesAreAddedLikeAPick()
    {
        FilePickerPage *page = open();
        const PickedFile a = file(u"drop a.pdf"_s, 300);
        const PickedFile b = file(u"drop-b.mp3"_s, 7);
        const QString folder = makeFolder(u"Dropped"_s);

        // Only a web address: the drop is refused.
        QMimeData nothing;
        nothing.setUrls({QUrl(u"https://example.org/x.pdf"_s)});
        QDragEnterEvent refused(QPoint(50, 200), Qt::CopyAction, &nothing, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &refused);
        QVERIFY(!refused.isAccepted());

        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(a.path), QUrl::fromLocalFile(folder),
                      QUrl(u"https://example.org/x.pdf"_s), QUrl::fromLocalFile(b.path)});
        QDragEnterEvent enter(QPoint(50, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(50, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &drop);
        QVERIFY(drop.isAccepted());

        // The loose files as one pick, then the folder as one row of its own once it is read.
        const QString time = QString::number(msOf(m_clock.now()));
        QTRY_VERIFY(!page->isPicking());
        QCOMPARE(page->items().size(), 3);
        QCOMPARE(page->files()[0].id, u"drop_a.pdf-0-"_s + time);
        QCOMPARE(page->files()[0].fileType, u"application/pdf"_s);
        QCOMPARE(page->files()[0].fileSize, 300);
        QCOMPARE(page->files()[0].filePath, a.path);
        QCOMPARE(page->files()[1].id, u"drop-b.mp3-1-"_s + time);
        QCOMPARE(page->files()[1].fileType, u"audio/mpeg"_s);
        QVERIFY(page->items()[2]->isFolder());
        QCOMPARE(page->items()[2]->nameLabel()->toolTip(), u"Dropped"_s);
        QCOMPARE(page->items()[2]->sizeLabel()->text(), u"3 files, 160 B"_s);
        QCOMPARE(page->files().size(), 5);
        QCOMPARE(page->sendButton()->text(), u"Send (5)"_s);
    }

    // A folder chosen in the dialog: one row (folder icon, name, count and size) that sends every
    // file with its path below the folder's parent and the empty folders beside them, says which
    // links it did not follow, and goes as a whole. One holding what cannot be read is not added.
    void aChosenFolderIsOneRow()
    {
        FilePickerPage *page = open();
        const QString folder = makeFolder(u"Holiday"_s);
        QVERIFY(QFile::link(folder + u"/notes.txt"_s, folder + u"/link.pdf"_s));
        pick(page, {file(u"loose.png"_s, 5)});
        m_dialog.nextFolder = folder;
        QTest::mouseClick(page->selectFolderButton(), Qt::LeftButton);
        QTRY_VERIFY(!page->isPicking());

        QCOMPARE(page->items().size(), 2);
        FileItem *row = page->items()[1];
        QVERIFY(row->isFolder());
        QCOMPARE(row->nameLabel()->toolTip(), u"Holiday"_s);
        QCOMPARE(row->sizeLabel()->text(), u"3 files, 160 B"_s);
        QVERIFY(row->accessibleName().startsWith(u"Holiday, 3 files"_s));
        QStringList paths;
        for (const FileInfo &f : row->files())
            paths.append(f.relativePath.value_or(QString()));
        paths.sort();
        QCOMPARE(paths, (QStringList{u"Holiday/day1/a.jpg"_s, u"Holiday/day1/b.jpg"_s, u"Holiday/notes.txt"_s}));
        QCOMPARE(page->emptyFolders(), QStringList{u"Holiday/empty"_s});
        QCOMPARE(page->sendButton()->text(), u"Send (4)"_s);
        QVERIFY(message().contains(u"Skipped 1 symbolic link"_s));
        QVERIFY(message().contains(QDir::toNativeSeparators(u"Holiday/link.pdf"_s)));
        // The message stands above the bottom bar: every button stays in sight and takes clicks.
        auto *said = m_window->findChild<QLabel *>(u"TransientMessage"_s);
        for (QPushButton *b : {page->selectButton(), page->selectFolderButton(), page->sendButton()}) {
            const QRect button(b->mapTo(m_window.get(), QPoint(0, 0)), b->size());
            QVERIFY2(!said->geometry().intersects(button), qPrintable(b->text()));
            QCOMPARE(m_window->childAt(button.center()), b);
        }

        QTest::mouseClick(row->removeButton(), Qt::LeftButton);
        QCOMPARE(page->items().size(), 1);
        QCOMPARE(page->files().size(), 1);
        QVERIFY(page->emptyFolders().isEmpty());

#ifdef Q_OS_UNIX
        // A pipe inside cannot be read as a file: named, and nothing of the folder is added.
        const QString pipe = folder + u"/day1/pipe"_s;
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const int calls = m_dialog.calls;
        QTest::mouseClick(page->selectFolderButton(), Qt::LeftButton);
        QTRY_COMPARE(m_dialog.calls, calls + 1);
        QTRY_VERIFY(!page->isPicking());
        QCOMPARE(page->items().size(), 1);
        QTRY_VERIFY2(message().contains(u"Cannot read "_s + QDir::toNativeSeparators(pipe)), qPrintable(message()));
        QVERIFY(message().contains(u"Holiday was not added"_s));
#endif
    }

    // Two folders of one name, and a loose file of that name: each later folder travels under a
    // name of its own (its row shows it), and gets its own name back when the other goes.
    void sameNamedFoldersTravelApart()
    {
        FilePickerPage *page = open();
        const QString first = makeFolder(u"a/Photos"_s);
        const QString second = makeFolder(u"b/Photos"_s);
        page->addPaths({first, second});
        QTRY_VERIFY(!page->isPicking());
        QCOMPARE(page->items().size(), 2);
        QCOMPARE(page->items()[0]->nameLabel()->toolTip(), u"Photos"_s);
        QCOMPARE(page->items()[1]->nameLabel()->toolTip(), u"Photos (2)"_s);
        QVERIFY(page->items()[1]->accessibleName().startsWith(u"Photos (2), 3 files"_s));
        QStringList tops;
        for (const FileInfo &f : page->files())
            tops.append(f.relativePath->section(u'/', 0, 0));
        QCOMPARE(tops, (QStringList{u"Photos"_s, u"Photos"_s, u"Photos"_s, u"Photos (2)"_s, u"Photos (2)"_s,
                                    u"Photos (2)"_s}));
        QCOMPARE(page->emptyFolders(), (QStringList{u"Photos/empty"_s, u"Photos (2)/empty"_s}));
        // Each row keeps its own files: the second sends b's.
        QVERIFY(page->files()[3].filePath->startsWith(second + u'/'));

        QTest::mouseClick(page->items()[0]->removeButton(), Qt::LeftButton);
        QCOMPARE(page->items()[0]->nameLabel()->toolTip(), u"Photos"_s);
        QCOMPARE(page->emptyFolders(), QStringList{u"Photos/empty"_s});

        pick(page, {file(u"Photos"_s, 4)});
        QCOMPARE(page->items()[0]->nameLabel()->toolTip(), u"Photos (2)"_s);
        QCOMPARE(page->files()[0].relativePath->section(u'/', 0, 0), u"Photos (2)"_s);
        QVERIFY(!page->files().last().relativePath);
    }

    // A folder of thousands of files is read off the window's thread: right after the drop the
    // page is busy (Select Folder spinning, nothing to send yet) and the window goes on; the row
    // comes once the walk is done.
    void aLargeFolderIsReadBesideTheWindow()
    {
        FilePickerPage *page = open();
        const QDir root(m_files.path());
        constexpr int count = 4000;
        for (int i = 0; i < count; ++i) {
            const QString path = u"Large/%1/f%2.txt"_s.arg(i / 100).arg(i);
            root.mkpath(QFileInfo(root.filePath(path)).path());
            QFile f(root.filePath(path));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        pick(page, {file(u"first.txt"_s, 4)});
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(root.filePath(u"Large"_s))});
        QDragEnterEvent entered(QPoint(50, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &entered);
        QVERIFY(entered.isAccepted());
        QDropEvent drop(QPointF(50, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &drop);
        QVERIFY(drop.isAccepted());
        QVERIFY(page->isPicking());
        QCOMPARE(page->items().size(), 1);
        QVERIFY(!page->selectFolderButton()->isEnabled());
        QVERIFY(!page->sendButton()->isEnabled());
        // Where its row will come, the list says what is being read, for screen readers too.
        QVERIFY(page->readingRow() && page->readingRow()->isVisible());
        QCOMPARE(page->readingRow()->findChild<QLabel *>()->text(), u"Reading Large…"_s);
        QCOMPARE(page->readingRow()->findChild<QProgressBar *>()->accessibleName(), u"Reading Large…"_s);
        // A second drop meanwhile is refused rather than mixed in.
        QDragEnterEvent enter(QPoint(50, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &enter);
        QVERIFY(!enter.isAccepted());

        QTRY_VERIFY_WITH_TIMEOUT(!page->isPicking(), 30000);
        QVERIFY(!page->readingRow());
        QCOMPARE(page->items().size(), 2);
        QCOMPARE(page->items()[1]->files().size(), count);
        QCOMPARE(page->files().size(), count + 1);
        QVERIFY(page->sendButton()->isEnabled());
        QVERIFY(page->selectFolderButton()->isEnabled());
    }

    // Confirming an empty field gives an empty string, while cancelling gives no value. The two
    // must stay distinct, since only the second means that the user gave up.
    void pinDialogResults_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<std::optional<QString>>("result");
        QTest::newRow("typed") << u"2468"_s << true << std::optional<QString>(u"2468"_s);
        // Eight digits are typed and the field takes only the first six, so 78 never gets into the
        // result.
        QTest::newRow("cut at six") << u"12345678"_s << true << std::optional<QString>(u"123456"_s);
        QTest::newRow("empty confirmed") << QString() << true << std::optional<QString>(QString());
        QTest::newRow("any characters") << u"ab 1"_s << true << std::optional<QString>(u"ab 1"_s);
        QTest::newRow("cancelled") << u"2468"_s << false << std::optional<QString>();
    }
    void pinDialogResults()
    {
        QFETCH(QString, typed);
        QFETCH(bool, confirm);
        QFETCH(std::optional<QString>, result);
        FilePickerPage *page = open();
        // Shared with the coroutine, which may outlive a failed check.
        auto answer = std::make_shared<std::optional<std::optional<QString>>>();
        // The lambda takes all it needs as parameters and captures nothing. Its parameters are
        // kept in the coroutine's frame, whereas captures would live in the temporary lambda,
        // which is gone after this statement while the coroutine still waits for the dialog.
        [](QWidget *parent, const AppLocalizations &texts,
           std::shared_ptr<std::optional<std::optional<QString>>> out) -> QCoro::Task<> {
            *out = co_await PinPrompt::ask(parent, texts);
        }(page, m_shell->localizations(), answer);
        QDialog *dialog = openDialog();
        QVERIFY(dialog);
        auto *field = dialog->findChild<QLineEdit *>(u"pinField"_s);
        QVERIFY(field);
        QCOMPARE(field->maxLength(), 6);
        QCOMPARE(field->alignment(), Qt::AlignCenter);
        QCOMPARE(field->font().pointSize(), 24);
        QVERIFY(field->font().bold());
        QCOMPARE(field->font().letterSpacing(), 8.0);
        // The PIN is shown as it is typed, not masked.
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        QCOMPARE(field->placeholderText(), u"Enter PIN code"_s);
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, typed);
        // A press outside the dialog cannot reach the page: the dialog is modal.
        QVERIFY(dialog->isModal() || dialog->windowModality() != Qt::NonModal);
        const QString button = confirm ? u"Confirm"_s : u"Cancel"_s;
        QPushButton *press = nullptr;
        // The buttons are found by their English text, so this search depends on the shell running
        // in English.
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == button)
                press = b;
        QVERIFY(press);
        QTest::mouseClick(press, Qt::LeftButton);
        QTRY_VERIFY(answer->has_value());
        // The outer optional tells whether the prompt has ended, the inner one holds the PIN or
        // nothing for a cancel. The second star reaches the inner one, which is compared with the
        // expected result.
        QCOMPARE(**answer, result);
    }

    // The address field shows only the start of a long link; Copy (by keyboard, named for
    // screen readers, in both languages) puts all of it on the clipboard.
    void shareDialogCopiesTheAddress_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("name");
        QTest::newRow("English") << u"en_US"_s << u"Copy"_s << u"Copy address"_s;
        QTest::newRow("Chinese") << u"zh_CN"_s << u"复制"_s << u"复制地址"_s;
    }
    void shareDialogCopiesTheAddress()
    {
        QFETCH(QString, locale);
        QFETCH(QString, label);
        QFETCH(QString, name);
        settings().setLocaleStr(locale);
        QVERIFY(awaitTask(m_registry->tlsManager().initialize()));
        TransferService &service = m_registry->transferService();
        service.setListenAddress(QHostAddress::LocalHost, 0);
        QVERIFY(awaitTask(service.startServer()));
        DeviceInfo self = desk();
        self.address = u"127.0.0.1"_s;
        service.setDeviceInfo(self);
        FilePickerPage *page = open();
        pick(page, {file(u"one.txt"_s, 100)});
        QApplication::clipboard()->clear();
        QTest::mouseClick(m_window->findChild<QPushButton *>(u"FilePickerShare"_s), Qt::LeftButton);
        RoundedDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->findChild<RoundedDialog *>(u"ShareDialog"_s)) && dialog->isVisible());
        auto *address = dialog->findChild<QLineEdit *>(u"ShareAddress"_s);
        auto *copy = dialog->findChild<QPushButton *>(u"ShareCopyAddress"_s);
        QVERIFY(address && copy && copy->isVisible());
        QCOMPARE(copy->text(), label);
        QCOMPARE(copy->accessibleName(), name);
        QVERIFY(copy->focusPolicy() & Qt::TabFocus);
        copy->setFocus(Qt::TabFocusReason);
        QTest::keyClick(copy, Qt::Key_Space);
        QTRY_COMPARE(QApplication::clipboard()->text(), address->text());
        QVERIFY(address->text().startsWith(u"https://127.0.0.1:"_s));
        dialog->reject();
        settings().setLocaleStr(u"en_US"_s);
    }

    void sendingToARealReceiver()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        TransferNode receiver(u"receiver"_s, u"Desk"_s);
        receiver.setStoredPin(true, u"4321"_s);
        QVERIFY(receiver.startServer());
        QVERIFY(awaitTask(m_registry->tlsManager().initialize()));
        DeviceInfo self = desk();
        self.alias = u"Picker"_s;
        self.fingerprint = m_registry->tlsManager().fingerprint().value_or(QString());
        m_registry->transferService().setDeviceInfo(self);

        FilePickerPage *page = open(receiver.peer());
        pick(page, {file(u"one.txt"_s, 100), file(u"two.png"_s, 2000)});
        QDir(m_files.path()).mkpath(u"Trip/empty"_s);
        file(u"Trip/a.txt"_s, 3);
        page->addPaths({m_files.filePath(u"Trip"_s)});
        QTRY_VERIFY(!page->isPicking());
        const QList<FileInfo> selection = page->files();
        QSignalSpy offers(receiver.service.get(), &TransferService::receiveRequestStream);
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);

        // The waiting dialog stays up until the receiver answers.
        QVERIFY(page->waitingDialog());
        QVERIFY(page->waitingDialog()->isVisible());
        QCOMPARE(page->waitingDialog()->windowTitle(), u"Waiting for receiver confirmation"_s);
        QVERIFY(offers.wait(5000));
        QVERIFY(page->waitingDialog() && page->waitingDialog()->isVisible());
        const auto request = offers.first().first().value<ReceiveRequest>();
        QCOMPARE(request.files.size(), 3);
        QCOMPARE(request.files[0].id, selection[0].id);
        QCOMPARE(request.files[2].relativePath, std::optional<QString>(u"Trip/a.txt"_s));
        QCOMPARE(request.emptyFolders, QStringList{u"Trip/empty"_s});
        QVERIFY(request.pinRequired);
        QVERIFY(request.senderVerified);
        receiver.service->startReceiveTask(request.files, request.sender);
        QVERIFY(awaitTask(request.respond(true)));

        // The receiver wants its PIN: asked, typed, handed over with the answer.
        QTRY_VERIFY(openDialog() && openDialog()->findChild<QLineEdit *>(u"pinField"_s));
        QVERIFY(!page->waitingDialog());
        QDialog *pin = openDialog();
        QTest::keyClicks(pin->findChild<QLineEdit *>(u"pinField"_s), u"4321"_s);
        QTest::keyClick(pin->findChild<QLineEdit *>(u"pinField"_s), Qt::Key_Return);
        QTRY_COMPARE(router().currentPath(), std::optional<QString>(routes::transfer));
        const std::optional<TransferPageArgs> args = transferArgs();
        QVERIFY(args);
        QCOMPARE(args->direction, TransferDirection::send);
        QCOMPARE(args->device, receiver.peer());
        QCOMPARE(args->files, selection);
        QVERIFY(args->prepareResponse);
        QVERIFY(!args->prepareResponse->rejected);
        QVERIFY(args->prepareResponse->pinRequired);
        QVERIFY(!args->prepareResponse->sessionId.isEmpty());
        QCOMPARE(args->prepareResponse->files.size(), 3);
        QCOMPARE(args->emptyFolders, QStringList{u"Trip/empty"_s});
        QCOMPARE(args->pin, std::optional<QString>(u"4321"_s));

        // Back from the transfer page, the selection is still there.
        router().pop();
        settle();
        QCOMPARE(router().currentPage(), page);
        QCOMPARE(page->files(), selection);
    }

    // The waiting dialog's Cancel, Escape and closing it take the offer back: the receiver sees
    // its sender leave (its page says the sender cancelled), the picker says so and keeps the
    // files. So does the bound on the wait, saying that the receiver did not answer.
    void theWaitCanBeEnded_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("said");
        QTest::newRow("Cancel") << u"cancel"_s << u"Offer withdrawn"_s;
        QTest::newRow("Escape") << u"escape"_s << u"Offer withdrawn"_s;
        QTest::newRow("closed") << u"close"_s << u"Offer withdrawn"_s;
        // The test shortens the bound to 1500 ms and the message still says 1 min, so a bound
        // below a minute is not shown as 0.
        QTest::newRow("no answer in time") << u"bound"_s << u"Desk did not answer within 1 min. The offer was withdrawn."_s;
    }
    void theWaitCanBeEnded()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QFETCH(QString, how);
        QFETCH(QString, said);
        TransferNode receiver(u"receiver"_s, u"Desk"_s);
        QVERIFY(receiver.startServer());
        QVERIFY(awaitTask(m_registry->tlsManager().initialize()));
        DeviceInfo self = desk();
        self.fingerprint = m_registry->tlsManager().fingerprint().value_or(QString());
        m_registry->transferService().setDeviceInfo(self);

        FilePickerPage *page = open(receiver.peer());
        // Has to be set before send is pressed, as the wait begins there. It leaves enough time
        // for the offer to arrive first.
        if (how == u"bound"_s)
            page->setReceiverAnswerTimeout(std::chrono::milliseconds(1500));
        pick(page, {file(u"one.txt"_s, 100)});
        QSignalSpy offers(receiver.service.get(), &TransferService::receiveRequestStream);
        // Both spies are made before the click, one for the offer arriving and one for it being
        // taken back.
        QSignalSpy withdrawn(receiver.service.get(), &TransferService::receiveRequestWithdrawn);
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        QVERIFY(offers.wait(5000));
        // This pointer serves only to end the wait. Afterwards the page is asked again, as the
        // dialog may be gone.
        RoundedDialog *waiting = page->waitingDialog();
        QVERIFY(waiting && waiting->isVisible());
        auto *cancel = waiting->findChild<QPushButton *>(u"WaitingCancel"_s);
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), u"Cancel"_s);
        if (how == u"cancel"_s)
            QTest::mouseClick(cancel, Qt::LeftButton);
        else if (how == u"escape"_s)
            QTest::keyClick(waiting, Qt::Key_Escape);
        else if (how == u"close"_s)
            waiting->close();
        // (the bound: nothing to do but wait)
        QTRY_VERIFY_WITH_TIMEOUT(!page->waitingDialog(), 5000);
        QTRY_COMPARE(message(), said);
        // The receiver saw its sender leave: the offer is withdrawn there.
        QTRY_COMPARE(withdrawn.size(), 1);
        // Nobody calls respond() in this test, so it is the withdrawal that settles the request.
        // The copy kept by the spy shows it too, so copies of a request share their state.
        QVERIFY(offers.first().first().value<ReceiveRequest>().isAnswered());
        QCOMPARE(router().currentPage(), page);
        QCOMPARE(page->files().size(), 1);
        // Send becomes usable again, with the file still chosen, so the offer can be repeated
        // without picking anew.
        QTRY_VERIFY(page->sendButton()->isEnabled());
        QVERIFY(!receiver.service->activeTask());
    }

    void refusalsAreSaid_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("declined") << u"declined"_s;
        QTest::newRow("unreachable") << u"unreachable"_s;
        QTest::newRow("pin cancelled") << u"pin cancelled"_s;
    }
    void refusalsAreSaid()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QFETCH(QString, how);
        TransferNode receiver(u"receiver"_s, u"Desk"_s);
        receiver.setStoredPin(how == u"pin cancelled"_s, u"4321"_s);
        QVERIFY(receiver.startServer());
        QVERIFY(awaitTask(m_registry->tlsManager().initialize()));
        DeviceInfo self = desk();
        self.fingerprint = m_registry->tlsManager().fingerprint().value_or(QString());
        m_registry->transferService().setDeviceInfo(self);
        DeviceInfo target = receiver.peer();
        if (how == u"unreachable"_s) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            target.port = closed.serverPort();
        }

        FilePickerPage *page = open(target);
        pick(page, {file(u"one.txt"_s, 100)});
        QSignalSpy offers(receiver.service.get(), &TransferService::receiveRequestStream);
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        std::shared_ptr<TransferTask> receiving;
        if (how != u"unreachable"_s) {
            QVERIFY(offers.wait(5000));
            const auto request = offers.first().first().value<ReceiveRequest>();
            if (how != u"declined"_s)
                receiving = receiver.service->startReceiveTask(request.files, request.sender);
            QVERIFY(awaitTask(request.respond(how != u"declined"_s)));
        }
        // Said in the user's language, not in the receiver's words or the sender's fixed reason.
        if (how == u"declined"_s) {
            QTRY_COMPARE(message(), u"The receiver declined"_s);
        } else if (how == u"unreachable"_s) {
            QTRY_VERIFY(message().startsWith(u"Cannot reach the other device: "_s));
        } else {
            QTRY_VERIFY(openDialog() && openDialog()->findChild<QLineEdit *>(u"pinField"_s));
            QTest::keyClick(openDialog(), Qt::Key_Escape);
            QTRY_VERIFY(!openDialog());
            // The receiver accepted and would wait for the files: it is told they will not come.
            QTRY_COMPARE(receiving->status, TransferStatus::failed);
            QCOMPARE(receiving->endCause, TransferEndCause::senderCancelled);
            QCOMPARE(receiver.service->sessionManager().sessionCount(), 0);
        }
        QVERIFY(!page->waitingDialog());
        QCOMPARE(router().currentPage(), page);
        QCOMPARE(page->files().size(), 1);
        QTRY_VERIFY(page->sendButton()->isEnabled());
    }
};

// The tests need a QApplication for their widgets, and this macro creates it before running them.
// The name in the .moc include must follow the name of this source file.
QTEST_MAIN(TestFilePickerPage)
#include "test_file_picker_page.moc"
