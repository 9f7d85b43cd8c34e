// Where received files go, and the rule that a received file never replaces or destroys one
// that is already there, whatever name the sender offers.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include "core/storage/file_save_service.h"
#include "core/storage/no_replace_rename.h"
#include "support/test_env.h"

using namespace wispline;
using namespace Qt::StringLiterals;

namespace {

// Stands in for the real environment and platform lookups, so a test decides which base directory
// the service derives and no test depends on the real home folder.
class FakeLocations final : public SaveLocations {
public:
    // A name that was never inserted reads as a null QString through `QHash::value`, so an unset
    // variable and one set to nothing both come back empty.
    QHash<QString, QString> env;
    // Empty unless a test sets it, which makes the platform directory count as unavailable and
    // lets the next fallback be reached.
    QString downloads;

    QString environmentVariable(const char *name) const override { return env.value(QString::fromLatin1(name)); }
    QString platformDownloadsDirectory() const override { return downloads; }
};

// Creates the parent folders first, then writes. A failed QVERIFY2 returns only from this helper:
// the test is marked failed, but its caller carries on with the next statement.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    // The bytes reach the disk at the latest when `f` goes out of scope, because the QFile
    // destructor closes and flushes it. Callers may therefore read the file right after the call.
    f.write(content);
}

// A file that cannot be opened gives the marker text instead of empty bytes, so a comparison tells
// a vanished file from an empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every entry below `dir`, relative to it, sorted.
QStringList tree(const QString &dir)
{
    QStringList out;
    // Hidden is needed to see dot files such as ".bashrc", and System to list links whose target
    // does not exist. Without them a stray entry could go unnoticed.
    const auto filters = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    for (const QFileInfo &info : QDir(dir).entryInfoList(filters)) {
        // Links are listed as entries and not followed, so the walk cannot leave `dir` or loop. An
        // empty folder adds nothing, because only the entries found inside a folder are appended.
        if (info.isDir() && !info.isSymLink()) {
            for (const QString &s : tree(info.filePath()))
                out << info.fileName() + u'/' + s;
        } else {
            out << info.fileName();
        }
    }
    // Each folder's entries come in that folder's own order, so the joined relative paths are
    // sorted once more to allow a plain list comparison.
    out.sort();
    return out;
}

} // namespace

// All tests share one temporary directory, which init() empties before each of them. The service
// under test only gets `m_locations`, whose HOME points into that directory, so whatever it
// creates can be found by listing `m_tmp`.
class TestFileSaveService final : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp{test::scratchRoot() + u"/save-XXXXXX"_s};
    QString m_home;
    FakeLocations m_locations;

    // The folder the service is expected to derive from HOME: "Downloads" below it, then the
    // product folder. Category folders such as "Images" come below this one.
    QString folder() const { return m_home + u"/Downloads/Wispline"_s; }

    // Writing and finalising `path` creates exactly that one file (`expected` below the product
    // folder) and nothing anywhere else.
    void writesOnlyThere(const FileSaveService &service, const QString &path, const QString &expected)
    {
        // The part file has to be closed before it is finalised, so that buffered bytes are
        // written before the file gets its final name.
        auto part = service.openPartFile(path);
        part->write("x");
        part->close();
        // Getting `path` back unchanged shows that the name was still free. Had it been taken
        // meanwhile, a numbered name would be returned, as nameTakenBeforeFinalize shows.
        QCOMPARE(service.finalizeReceivedFile(part->fileName(), path), path);
        // The listing starts at the temporary root, not at the product folder, so a file that
        // climbed to "home" or beside it shows up as an extra entry. So does a part file left
        // behind.
        QCOMPARE(tree(m_tmp.path()), QStringList{u"home/Downloads/Wispline/"_s + expected});
    }

private Q_SLOTS:
    // Runs before every test function and every data row, so each row starts with an empty home
    // folder and fresh locations.
    void init()
    {
        QVERIFY(m_tmp.isValid());
        m_home = m_tmp.path() + u"/home"_s;
        // The directory itself is kept for the whole run and only its contents go. Besides "home",
        // tests put files such as "outside.txt" directly into it.
        const QStringList leftovers = QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QString &e : leftovers) {
            const QString p = m_tmp.path() + u'/' + e;
            QFileInfo(p).isDir() ? void(QDir(p).removeRecursively()) : void(QFile::remove(p));
        }
        QVERIFY(QDir().mkpath(m_home));
        // Replacing the whole object drops every variable and platform directory an earlier test
        // may have set. Only HOME is then defined, which makes the base `m_home` plus
        // "/Downloads".
        m_locations = FakeLocations();
        m_locations.env.insert(u"HOME"_s, m_home);
    }

    // The suffix is looked at first, without regard to case, and the type is consulted when the
    // suffix decides nothing. "scan" with "image/png" is therefore an image, while "Photo.JPG" is
    // one despite its generic type.
    void categorize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<FileCategory>("category");
        const QString octet = u"application/octet-stream"_s;
        QTest::newRow("suffix in capitals") << u"Photo.JPG"_s << octet << FileCategory::image;
        QTest::newRow("no suffix, image type") << u"scan"_s << u"image/png"_s << FileCategory::image;
        QTest::newRow("webm") << u"movie.webm"_s << octet << FileCategory::video;
        QTest::newRow("m4a") << u"voice.m4a"_s << octet << FileCategory::audio;
        QTest::newRow("heif") << u"x.heif"_s << octet << FileCategory::image;
        QTest::newRow("text") << u"notes.txt"_s << u"text/plain"_s << FileCategory::other;
        // Only the last suffix counts: "a.jpg.exe" is judged by "exe", which belongs to no
        // category, so the file is not sorted among the images.
        QTest::newRow("suffix before another") << u"a.jpg.exe"_s << octet << FileCategory::other;
        QTest::newRow("tar.gz") << u"a.tar.gz"_s << octet << FileCategory::other;
        QTest::newRow("type prefix is case-sensitive") << u"pic"_s << u"Image/PNG"_s << FileCategory::other;
        // Name and type disagree here. The suffix "mp4" wins over "audio/mpeg", so the result is
        // video.
        QTest::newRow("suffix beats type") << u"clip.mp4"_s << u"audio/mpeg"_s << FileCategory::video;
        QTest::newRow("audio type") << u"track"_s << u"audio/x-flac"_s << FileCategory::audio;
        QTest::newRow("video type") << u"clip"_s << u"video/mp4"_s << FileCategory::video;
    }
    void categorize()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(FileCategory, category);
        QCOMPARE(FileSaveService::categorizeFile(name, type), category);
    }

    // `relative` is below the downloads folder. With sorting on, images, videos and audio get a
    // folder of their own and everything else stays directly in the product folder. With sorting
    // off, all of them stay there.
    void savePathByCategoryAndMode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("classify");
        QTest::addColumn<QString>("relative");
        const QString octet = u"application/octet-stream"_s;
        QTest::newRow("image sorted") << u"Photo.JPG"_s << octet << true << u"Wispline/Images/Photo.JPG"_s;
        QTest::newRow("video sorted") << u"movie.webm"_s << octet << true << u"Wispline/Videos/movie.webm"_s;
        QTest::newRow("audio sorted") << u"voice.m4a"_s << octet << true << u"Wispline/Audio/voice.m4a"_s;
        QTest::newRow("other sorted") << u"notes.txt"_s << u"text/plain"_s << true << u"Wispline/notes.txt"_s;
        QTest::newRow("image unsorted") << u"Photo.JPG"_s << octet << false << u"Wispline/Photo.JPG"_s;
        QTest::newRow("video unsorted") << u"clip"_s << u"video/mp4"_s << false << u"Wispline/clip"_s;
        QTest::newRow("audio unsorted") << u"voice.m4a"_s << octet << false << u"Wispline/voice.m4a"_s;
    }
    void savePathByCategoryAndMode()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(bool, classify);
        QFETCH(QString, relative);
        FileSaveService service(m_locations);
        QVERIFY(service.classifyByType()); // the mode a new service starts in
        service.setClassifyByType(classify);
        const QString path = service.getSavePath(name, type);
        QCOMPARE(path, m_home + u"/Downloads/"_s + relative);
        // getSavePath creates folders but does not reserve the name. Another file can still take
        // it before finalizeReceivedFile runs, which is why that call checks again.
        QVERIFY(QFileInfo(path).dir().exists()); // the folder is made
        QVERIFY(!QFileInfo::exists(path));       // the file is not
    }

    // Each row blanks one more source to expose the order: HOME, the platform directory,
    // USERPROFILE, and finally a path relative to the current directory.
    void baseDirectory_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("userProfile");
        QTest::addColumn<QString>("platformDownloads");
        QTest::addColumn<QString>("expected");
        QTest::newRow("HOME first") << u"/h"_s << u"/u"_s << u"/p/Dl"_s << u"/h/Downloads"_s;
        QTest::newRow("empty HOME: platform") << u""_s << u"/u"_s << u"/p/Dl"_s << u"/p/Dl"_s;
        QTest::newRow("then USERPROFILE") << u""_s << u"/u"_s << u""_s << u"/u/Downloads"_s;
        QTest::newRow("then the current dir") << u""_s << u""_s << u""_s << u"Downloads"_s;
    }
    void baseDirectory()
    {
        QFETCH(QString, home);
        QFETCH(QString, userProfile);
        QFETCH(QString, platformDownloads);
        QFETCH(QString, expected);
        FakeLocations locations;
        // The variables are inserted even when the row leaves them blank, so the rows also prove
        // that a variable set to an empty string is passed over like an unset one.
        locations.env.insert(u"HOME"_s, home);
        locations.env.insert(u"USERPROFILE"_s, userProfile);
        locations.downloads = platformDownloads;
        // cleanPath evens out redundant separators and "./" parts, so only the directory meant is
        // compared and not its spelling.
        QCOMPARE(QDir::cleanPath(FileSaveService(locations).platformPublicBaseDirectory()), expected);
    }

    void unwritableBaseFails()
    {
        // A plain file named "Downloads" makes it impossible to create the folder below it.
        // getSavePath has to report that by throwing, not by returning a path nobody can write to.
        writeFile(m_home + u"/Downloads"_s, "a file where the folder should be");
        FileSaveService service(m_locations);
        QVERIFY_THROWS_EXCEPTION(FileSaveError, service.getSavePath(u"a.txt"_s, u"text/plain"_s));
    }

    // What getSavePath picks when names are already taken in the folder.
    void freeName_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{} << u"photo.txt"_s << u"photo.txt"_s;
        QTest::newRow("taken") << QStringList{u"photo.txt"_s} << u"photo.txt"_s << u"photo (1).txt"_s;
        QTest::newRow("taken twice") << QStringList{u"photo.txt"_s, u"photo (1).txt"_s} << u"photo.txt"_s
                                     << u"photo (2).txt"_s;
        // The lowest free number is used, not the highest plus one: with "photo.txt" and "photo
        // (2).txt" present, the result is "photo (1).txt".
        QTest::newRow("gap is reused") << QStringList{u"photo.txt"_s, u"photo (2).txt"_s} << u"photo.txt"_s
                                       << u"photo (1).txt"_s;
        // A part file holds its final name too. Otherwise two receptions running at once would
        // both be promised "photo.txt".
        QTest::newRow("being received") << QStringList{u"photo.txt.part"_s} << u"photo.txt"_s << u"photo (1).txt"_s;
        QTest::newRow("no extension") << QStringList{u"notes"_s} << u"notes"_s << u"notes (1)"_s;
        // A leading dot does not start an extension, so the number goes to the end and not in
        // front of ".profile".
        QTest::newRow("leading dot") << QStringList{u".profile"_s} << u".profile"_s << u".profile (1)"_s;
        // The number goes before the last extension only, so "a.tar.gz" becomes "a.tar (1).gz".
        QTest::newRow("last extension") << QStringList{u"a.tar.gz"_s} << u"a.tar.gz"_s << u"a.tar (1).gz"_s;
        QTest::newRow("a folder holds the name") << QStringList{u"photo.txt/"_s} << u"photo.txt"_s
                                                 << u"photo (1).txt"_s;
        // A number that came with the offered name is part of the name. It is not counted up to
        // 2024; a new number is added after it.
        QTest::newRow("user's own numbered name") << QStringList{u"report (2023).txt"_s} << u"report (2023).txt"_s
                                                  << u"report (2023) (1).txt"_s;
    }
    void freeName()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, offered);
        QFETCH(QString, expected);
        for (const QString &e : existing) {
            // A trailing slash in the row means a folder of that name is created instead of a
            // file.
            if (e.endsWith(u'/'))
                QVERIFY(QDir().mkpath(folder() + u'/' + e));
            else
                writeFile(folder() + u'/' + e, "old");
        }
        FileSaveService service(m_locations);
        // The type "text/plain" and the suffixes used in the rows belong to no sorted category, so
        // the result lies directly in the product folder although sorting is on.
        QCOMPARE(service.getSavePath(offered, u"text/plain"_s), folder() + u'/' + expected);
    }

    void danglingLinkHoldsTheName()
    {
        QVERIFY(QDir().mkpath(folder()));
        // `QFileInfo::exists` follows links and answers false for this one, so an existence check
        // alone would call the name free. The link itself has to count as holding "a.txt".
        QVERIFY(QFile::link(m_tmp.path() + u"/nowhere"_s, folder() + u"/a.txt"_s));
        FileSaveService service(m_locations);
        QCOMPARE(QFileInfo(service.getSavePath(u"a.txt"_s, {})).fileName(), u"a (1).txt"_s);
    }

    // A peer-supplied name must not decide which directory is written.
    void hostileNamesStayInside_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("expected");
        // Separators become underscores while the dots stay: "../x" turns into ".._x", an ordinary
        // file name that no longer climbs.
        QTest::newRow("parent") << u"../x"_s << u".._x"_s;
        // A name of which nothing usable remains falls back to "file". This covers the two special
        // directory names, the empty name and one made of spaces.
        QTest::newRow("dot dot") << u".."_s << u"file"_s;
        QTest::newRow("dot") << u"."_s << u"file"_s;
        QTest::newRow("empty") << u""_s << u"file"_s;
        QTest::newRow("spaces only") << u"   "_s << u"file"_s;
        QTest::newRow("subfolder") << u"a/b"_s << u"a_b"_s;
        QTest::newRow("deep parent") << u"../../../.bashrc"_s << u".._.._.._.bashrc"_s;
        QTest::newRow("absolute") << u"/etc/passwd"_s << u"_etc_passwd"_s;
        QTest::newRow("drive") << u"C:\\x"_s << u"C__x"_s;
        QTest::newRow("UNC") << u"\\\\server\\share\\x"_s << u"__server_share_x"_s;
        // Windows reserves device names in any case and with any extension, so "CON" and "nul.txt"
        // get an underscore in front. "com1 .txt" is caught as well, since the space before the
        // dot does not count, while "console.txt" merely begins alike.
        QTest::newRow("device") << u"CON"_s << u"_CON"_s;
        QTest::newRow("device with extension") << u"nul.txt"_s << u"_nul.txt"_s;
        QTest::newRow("device with space") << u"com1 .txt"_s << u"_com1 .txt"_s;
        QTest::newRow("not a device") << u"console.txt"_s << u"console.txt"_s;
        QTest::newRow("controls") << u"a\u0001b\nc\u007f"_s << u"a_b_c_"_s;
        // U+202E reverses the display of what follows, so this name would be shown as
        // "evilexe.txt" although it ends in ".exe".
        QTest::newRow("bidi override") << u"evil\u202Etxt.exe"_s << u"evil_txt.exe"_s;
        // Windows drops trailing dots and spaces from names, so they are removed up front. The
        // name on disk is then the name the service returned.
        QTest::newRow("trailing dots and spaces") << u"name. . "_s << u"name"_s;
        QTest::newRow("wildcards") << u"a*b?c<d>e|f\"g"_s << u"a_b_c_d_e_f_g"_s;
        QTest::newRow("unicode kept") << u"照片 🙂.jpg"_s << u"照片 🙂.jpg"_s;
    }
    void hostileNamesStayInside()
    {
        QFETCH(QString, offered);
        QFETCH(QString, expected);
        FileSaveService service(m_locations);
        // With sorting off every row lands directly in the product folder. Otherwise the row
        // ending in ".jpg" would go to "Images" and need a different expected path.
        service.setClassifyByType(false);
        const QString path = service.getSavePath(offered, u"application/octet-stream"_s);
        QCOMPARE(path, folder() + u'/' + expected);
        writesOnlyThere(service, path, expected);
    }

    // A file of a received folder, as its relative path was sent (the last element is its name):
    // each element is cleaned like a name, and the result never leaves the received folder.
    void hostileFolderPathsStayInside_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("expected"); // below the product folder
        QTest::newRow("nested") << u"Holiday/day1/img 1.jpg"_s << u"Holiday/day1/img 1.jpg"_s;
        // Each ".." is cleaned by itself and becomes a folder called "file", so "../../x/y.txt"
        // gives four elements and goes down four levels instead of up two.
        QTest::newRow("climbing") << u"../../x/y.txt"_s << u"file/file/x/y.txt"_s;
        QTest::newRow("climbs after cleaning") << u"a/./../../b.txt"_s << u"a/file/file/file/b.txt"_s;
        // Only the forward slash separates elements. The backslashes stay inside the first element
        // and are replaced there, which leaves two elements: ".._.._x" and "y".
        QTest::newRow("backslashes") << u"..\\..\\x/y"_s << u".._.._x/y"_s;
        // The empty element before the leading slash is dropped, so an absolute path becomes a
        // relative one starting at "etc".
        QTest::newRow("absolute") << u"/etc/cron.d/job"_s << u"etc/cron.d/job"_s;
        QTest::newRow("drive") << u"C:/Windows/x.dll"_s << u"C_/Windows/x.dll"_s;
        QTest::newRow("device names") << u"CON/AUX/nul.txt"_s << u"_CON/_AUX/_nul.txt"_s;
        QTest::newRow("colons") << u"a:b/c:d/e"_s << u"a_b/c_d/e"_s;
        QTest::newRow("control characters") << u"a\u0001/b\nc/d"_s << u"a_/b_c/d"_s;
        QTest::newRow("non-ASCII") << u"照片/第一天/海.jpg"_s << u"照片/第一天/海.jpg"_s;
    }
    void hostileFolderPathsStayInside()
    {
        QFETCH(QString, sent);
        QFETCH(QString, expected);
        FileSaveService service(m_locations);
        // The path is taken apart from both ends: "Holiday/day1/img 1.jpg" gives the name "img
        // 1.jpg", the top folder "Holiday" and the remainder "day1". Every row needs at least two
        // elements, because takeFirst must not be called on an empty list.
        QStringList inner = FileSaveService::relativePathElements(sent);
        const QString name = inner.takeLast();
        const QString top = service.createReceivedFolder(inner.takeFirst());
        // Sorting is still on in this service, yet the image stays in "Holiday/day1". Files of a
        // received folder keep their place and are not moved by category.
        const QString path = service.getSavePathInFolder(top, inner, name);
        QCOMPARE(path, folder() + u'/' + expected);
        writesOnlyThere(service, path, expected);
    }

    // A received folder never goes into one that exists (or a file of its name): it gets the next
    // free number; a very long name is shortened like a file's.
    void receivedFoldersAreNeverMerged()
    {
        FileSaveService service(m_locations);
        QCOMPARE(service.createReceivedFolder(u"Holiday"_s), folder() + u"/Holiday"_s);
        QCOMPARE(service.createReceivedFolder(u"Holiday"_s), folder() + u"/Holiday (1)"_s);
        // The next number is held by a plain file this time. It blocks the name just as a folder
        // would, so the following call skips to 3.
        QFile taken(folder() + u"/Holiday (2)"_s);
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        QCOMPARE(service.createReceivedFolder(u"Holiday"_s), folder() + u"/Holiday (3)"_s);
        // A folder name has no extension, so the number goes to the very end: "my.photos (1)",
        // where a file would become "my (1).photos".
        QCOMPARE(service.createReceivedFolder(u"my.photos"_s), folder() + u"/my.photos"_s);
        QCOMPARE(service.createReceivedFolder(u"my.photos"_s), folder() + u"/my.photos (1)"_s);
        const QString longFolder = service.createReceivedFolder(QString(4000, u'x'));
        QVERIFY(longFolder.startsWith(folder() + u'/'));
        // 255 bytes is the usual limit for one path element. It is counted in bytes, hence the
        // UTF-8 conversion.
        QVERIFY(QFileInfo(longFolder).fileName().toUtf8().size() <= 255);
        QVERIFY(QFileInfo(longFolder).isDir());
    }

    void longNamesAreShortened()
    {
        // Each of these characters takes three bytes in UTF-8, so the offered name has 300 * 3 + 4
        // = 904 bytes. Within 200 bytes at most 65 of them fit beside ".jpg": 65 * 3 + 4 = 199.
        const QString offered = QString(300, QChar(u'字')) + u".jpg"_s;
        const QString name = FileSaveService::sanitizeFileName(offered);
        QVERIFY(name.toUtf8().size() <= 200);
        QVERIFY(name.endsWith(u".jpg"));
        QVERIFY(name.startsWith(u"字字字"));
        // Room is left for the number and the temporary suffix.
        QVERIFY((FileSaveService::numberedName(name, 10000) + u".1000.part"_s).toUtf8().size() <= 255);
    }

    // The whole receiving path: the file written under ".part", then given its name.
    void receiveCycle()
    {
        FileSaveService service(m_locations);
        const QString path = service.getSavePath(u"photo.jpg"_s, u"image/jpeg"_s);
        QCOMPARE(path, m_home + u"/Downloads/Wispline/Images/photo.jpg"_s);
        auto part = service.openPartFile(path);
        QCOMPARE(part->fileName(), path + u".part"_s);
        QVERIFY(part->isOpen());
        part->write("new bytes");
        // Closing flushes the bytes, and on Windows an open file could generally not be renamed.
        part->close();
        QVERIFY(!QFileInfo::exists(path)); // nothing under the final name until finalised
        QCOMPARE(service.finalizeReceivedFile(part->fileName(), path), path);
        QCOMPARE(readFile(path), QByteArray("new bytes"));
        // The part file is moved, not copied, so nothing is left under the temporary name.
        QVERIFY(!QFileInfo::exists(part->fileName()));
    }

    // Another file takes the chosen name while the upload runs: it is left alone.
    void nameTakenBeforeFinalize_data()
    {
        QTest::addColumn<QStringList>("before");    // there when the name is chosen
        QTest::addColumn<QStringList>("appearing"); // created while the bytes arrive
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("final");
        QTest::newRow("plain name") << QStringList{} << QStringList{u"photo.jpg"_s} << u"photo.jpg"_s
                                    << u"photo (1).jpg"_s;
        // The number already chosen is counted up, giving "photo (2).jpg" and not "photo (1)
        // (1).jpg". A number the service added is treated differently from one the sender offered,
        // as in the "report (2023)" row of freeName.
        QTest::newRow("numbered name") << QStringList{u"photo.jpg"_s} << QStringList{u"photo (1).jpg"_s}
                                       << u"photo (1).jpg"_s << u"photo (2).jpg"_s;
        QTest::newRow("next number taken too") << QStringList{} << QStringList{u"photo.jpg"_s, u"photo (1).jpg"_s}
                                               << u"photo.jpg"_s << u"photo (2).jpg"_s;
    }
    void nameTakenBeforeFinalize()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, appearing);
        QFETCH(QString, chosen);
        // `final` has a special meaning only in certain places of a declaration, so it is a valid
        // variable name here.
        QFETCH(QString, final);
        FileSaveService service(m_locations);
        // The type passed below is empty, but the suffix ".jpg" alone puts the file into "Images".
        const QString dir = folder() + u"/Images/"_s;
        for (const QString &e : before)
            writeFile(dir + e, "before");
        const QString path = service.getSavePath(u"photo.jpg"_s, {});
        QCOMPARE(path, dir + chosen);
        auto part = service.openPartFile(path);
        part->write("received");
        part->close();
        // These files must appear after getSavePath and openPartFile. Had they been there earlier,
        // the first choice would already have avoided them and finalising would have no conflict
        // to solve.
        for (const QString &e : appearing)
            writeFile(dir + e, "appeared");

        QCOMPARE(service.finalizeReceivedFile(part->fileName(), path), dir + final);
        QCOMPARE(readFile(dir + final), QByteArray("received"));
        for (const QString &e : before)
            QCOMPARE(readFile(dir + e), QByteArray("before"));
        for (const QString &e : appearing)
            QCOMPARE(readFile(dir + e), QByteArray("appeared"));
        QVERIFY(!QFileInfo::exists(part->fileName()));
    }

    // The temporary file is never an existing file, not even through a link.
    void partFileIsCreatedExclusively()
    {
        FileSaveService service(m_locations);
        // The path is chosen before the obstacles are laid. With "doc.txt.part" already present,
        // getSavePath would have answered "doc (1).txt".
        const QString path = service.getSavePath(u"doc.txt"_s, {});
        const QString outside = m_tmp.path() + u"/outside.txt"_s;
        writeFile(outside, "precious");
        writeFile(path + u".part"_s, "another reception");
        // Opening this link for writing would create or truncate its target outside the folder.
        // The first free temporary name is therefore the one numbered 2.
        QVERIFY(QFile::link(outside, path + u".1.part"_s));

        auto part = service.openPartFile(path);
        QCOMPARE(part->fileName(), path + u".2.part"_s);
        part->write("mine");
        part->close();
        QCOMPARE(readFile(outside), QByteArray("precious"));
        QCOMPARE(readFile(path + u".part"_s), QByteArray("another reception"));

        // A failed reception removes only its own temporary file.
        QVERIFY(part->remove());
        // Both obstacles are still there and only the service's own part file is gone. "1" sorts
        // before "p", hence the order.
        QCOMPARE(tree(folder()), (QStringList{u"doc.txt.1.part"_s, u"doc.txt.part"_s}));
    }

    void finalizeOfMissingPartFails()
    {
        FileSaveService service(m_locations);
        const QString path = service.getSavePath(u"gone.txt"_s, {});
        // No part file was ever opened for this path. The call must throw and must not leave an
        // empty file under the final name.
        QVERIFY_THROWS_EXCEPTION(FileSaveError, service.finalizeReceivedFile(path + u".part"_s, path));
        QVERIFY(!QFileInfo::exists(path));
    }

    void renameNeverReplaces_data()
    {
        QTest::addColumn<QString>("target"); // what holds the new name: nothing, a file, a dangling link
        QTest::addColumn<RenameResult>("result");
        QTest::newRow("free") << u"none"_s << RenameResult::done;
        QTest::newRow("file") << u"file"_s << RenameResult::exists;
        QTest::newRow("dangling link") << u"link"_s << RenameResult::exists;
    }
    void renameNeverReplaces()
    {
        QFETCH(QString, target);
        QFETCH(RenameResult, result);
        const QString from = m_home + u"/from"_s;
        const QString to = m_home + u"/to"_s;
        writeFile(from, "source");
        if (target == u"file")
            writeFile(to, "target");
        else if (target == u"link")
            QVERIFY(QFile::link(m_home + u"/nowhere"_s, to));
        // A plain POSIX rename silently replaces an existing target, so the refusal has to come
        // from renameNoReplace itself, and its result has to tell "taken" apart from success.
        QCOMPARE(renameNoReplace(from, to), result);
        if (result == RenameResult::done) {
            QVERIFY(!QFileInfo::exists(from));
            QCOMPARE(readFile(to), QByteArray("source"));
        } else {
            // A refused rename leaves both sides untouched: the source keeps its bytes, and the
            // target is still the old file or still a link.
            QCOMPARE(readFile(from), QByteArray("source"));
            if (target == u"file")
                QCOMPARE(readFile(to), QByteArray("target"));
            else
                QVERIFY(QFileInfo(to).isSymLink());
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The generated moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFileSaveService)
#include "test_file_save_service.moc"
