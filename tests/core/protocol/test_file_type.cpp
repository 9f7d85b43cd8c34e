// The offered MIME type follows the file name's extension, never the file's bytes.
#include <QTemporaryDir>
#include <QTest>

#include "core/network/protocol/file_type.h"

using namespace wispline;
using namespace Qt::StringLiterals;

// Checks that mimeTypeForFileName judges a file by its extension alone. Each row gives a name,
// misleading or unrelated content and the expected type; the test writes that content to a real
// file so that a lookup which sniffs bytes would give itself away.
class TestFileType final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void byExtensionOnly_data()
    {
        static const QByteArray pngMagic = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("type");
        QTest::newRow("png bytes named .bin") << u"x.bin"_s << pngMagic.repeated(64) << u"application/octet-stream"_s;
        QTest::newRow("random bytes named .png") << u"a.png"_s << QByteArray("\x01\x7f\x33 noise", 10)
                                                 << u"image/png"_s;
        QTest::newRow("upper-case extension") << u"B.JPG"_s << QByteArray("text") << u"image/jpeg"_s;
        // The explicit length keeps the zero bytes, which would otherwise end the C string early.
        QTest::newRow("mp3 header named .dat") << u"song.dat"_s << QByteArray("ID3\x03\x00\x00\x00", 7)
                                               << u"application/octet-stream"_s;
        QTest::newRow("no extension, png bytes") << u"picture"_s << pngMagic << u"application/octet-stream"_s;
        QTest::newRow("unknown extension") << u"data.xyzzy"_s << QByteArray("abc") << u"application/octet-stream"_s;
        QTest::newRow("text") << u"notes.txt"_s << pngMagic << u"text/plain"_s;
    }
    void byExtensionOnly()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, type);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Closing flushes the content to disk before the type is asked for.
        f.close();
        QCOMPARE(mimeTypeForFileName(f.fileName()), type);
        // The bare name does not lead to the file in the temporary directory, so the same answer
        // must come from the name alone.
        QCOMPARE(mimeTypeForFileName(name), type);
    }
};

QTEST_GUILESS_MAIN(TestFileType)
#include "test_file_type.moc"
