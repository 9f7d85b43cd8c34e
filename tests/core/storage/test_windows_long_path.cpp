// The extended-length form the Windows file functions get, so a path past 260 characters that Qt
// could create can also be renamed.
#include <QTest>

#include "core/storage/windows_long_path.h"

using namespace wispline;

class TestWindowsLongPath final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void longForm_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // Three names of 120 characters with "C:/", two separators and ".part" make 370
        // characters, well past 260, though each single name stays short.
        const QString deep = QStringLiteral("x").repeated(120);
        QTest::newRow("drive, Qt's slashes") << QStringLiteral("C:/Users/a/Downloads/f.txt.part")
                                             << QStringLiteral("\\\\?\\C:\\Users\\a\\Downloads\\f.txt.part");
        QTest::newRow("drive, native") << QStringLiteral("d:\\a\\b") << QStringLiteral("\\\\?\\d:\\a\\b");
        QTest::newRow("past 260 characters")
            << QStringLiteral("C:/") + deep + u'/' + deep + u'/' + deep + QStringLiteral(".part")
            << QStringLiteral("\\\\?\\C:\\") + deep + u'\\' + deep + u'\\' + deep + QStringLiteral(".part");
        QTest::newRow("drive root") << QStringLiteral("C:/") << QStringLiteral("\\\\?\\C:\\");
        QTest::newRow("UNC share, Qt's slashes") << QStringLiteral("//nas/share/in/f.bin")
                                                 << QStringLiteral("\\\\?\\UNC\\nas\\share\\in\\f.bin");
        QTest::newRow("UNC share, native") << QStringLiteral("\\\\nas\\share\\f")
                                           << QStringLiteral("\\\\?\\UNC\\nas\\share\\f");
        // The system resolves neither in the long form, so it is done first.
        QTest::newRow("dot and dot-dot") << QStringLiteral("C:/a/./b/../c") << QStringLiteral("\\\\?\\C:\\a\\c");
        QTest::newRow("dot-dot stops at the drive") << QStringLiteral("C:/../../a") << QStringLiteral("\\\\?\\C:\\a");
        // Server and share together form the root, so ".." has nothing to remove here and "share"
        // stays in the result.
        QTest::newRow("dot-dot stops at the share") << QStringLiteral("//nas/share/../x")
                                                    << QStringLiteral("\\\\?\\UNC\\nas\\share\\x");
        // Empty segments vanish, the one after the trailing slash included; only the bare drive
        // root above keeps its final backslash.
        QTest::newRow("doubled separators") << QStringLiteral("C:/a//b/") << QStringLiteral("\\\\?\\C:\\a\\b");
        // A path that already has the prefix comes back unchanged, even its "..", because Windows
        // takes such a path literally and resolving it would name another file.
        QTest::newRow("already long") << QStringLiteral("\\\\?\\C:\\a\\..\\b") << QStringLiteral("\\\\?\\C:\\a\\..\\b");
        QTest::newRow("already long UNC") << QStringLiteral("\\\\?\\UNC\\nas\\s\\f")
                                          << QStringLiteral("\\\\?\\UNC\\nas\\s\\f");
        QTest::newRow("device path") << QStringLiteral("\\\\.\\COM1") << QStringLiteral("\\\\.\\COM1");
        // The prefix is valid only before a full path, so this row and the next two go without it,
        // but slashes still become backslashes.
        QTest::newRow("relative stays relative") << QStringLiteral("a/b") << QStringLiteral("a\\b");
        QTest::newRow("drive-relative stays") << QStringLiteral("C:a") << QStringLiteral("C:a");
        QTest::newRow("server without share") << QStringLiteral("//nas") << QStringLiteral("\\\\nas");
    }
    void longForm()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(windowsLongPath(path), expected);
    }
};

QTEST_GUILESS_MAIN(TestWindowsLongPath)
#include "test_windows_long_path.moc"
