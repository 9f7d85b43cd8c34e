// Blocks asked for ahead of a received file's bytes: the file's size still says what was written,
// so a cut upload's temporary file never looks longer than what arrived.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "core/storage/file_preallocation.h"

using namespace wispline;

class TestFilePreallocation final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sizeStaysWhatWasWritten()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("upload.part")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered));
        QCOMPARE(file.write("first"), 5);
        // Best effort: a system without it reserves nothing, and the file must be the same.
        const bool reserved = preallocateFileRange(file, 5, 1 << 20);
#ifdef Q_OS_LINUX
        if (!reserved)
            qInfo("this file system reserves no blocks ahead");
#else
        QVERIFY(!reserved);
#endif
        QCOMPARE(file.size(), 5);
        QCOMPARE(file.write("second"), 6);
        file.close();
        QCOMPARE(QFileInfo(file.fileName()).size(), 11);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("firstsecond"));
    }
};

QTEST_GUILESS_MAIN(TestFilePreallocation)
#include "test_file_preallocation.moc"
