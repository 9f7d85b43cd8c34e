// QR codes: what the terminal shows is the code the encoder made, and a reader decodes it to the
// text that was encoded.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "core/utils/qr_code.h"

using namespace wispline;
using namespace Qt::StringLiterals;

namespace {
// The modules a terminal drawing stands for (quiet zone included), read back from its blocks:
// true where a module is dark.
QList<QList<bool>> modulesOfTerminal(const QStringList &lines, bool invert)
{
    QList<QList<bool>> rows;
    for (const QString &line : lines) {
        QList<bool> top;
        QList<bool> bottom;
        for (const QChar c : line) {
            const bool upperDrawn = c == QChar(0x2588) || c == QChar(0x2580);
            const bool lowerDrawn = c == QChar(0x2588) || c == QChar(0x2584);
            // Drawn cells are light modules, unless inverted.
            top.append(upperDrawn == invert);
            bottom.append(lowerDrawn == invert);
        }
        rows.append(top);
        rows.append(bottom);
    }
    return rows;
}

// A plain bitmap (PBM) of the modules, each `scale` pixels square.
QByteArray pbm(const QList<QList<bool>> &rows, int scale)
{
    const int height = static_cast<int>(rows.size());
    const int width = rows.isEmpty() ? 0 : static_cast<int>(rows.constFirst().size());
    QByteArray out = "P1\n" + QByteArray::number(width * scale) + ' ' + QByteArray::number(height * scale) + '\n';
    for (int y = 0; y < height * scale; ++y) {
        for (int x = 0; x < width * scale; ++x)
            out += rows.at(y / scale).at(x / scale) ? "1 " : "0 ";
        out += '\n';
    }
    return out;
}
} // namespace

class TestQrCode final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void terminalDrawingDecodesToTheText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("invert");
        QTest::newRow("share address") << QByteArray("https://10.77.0.1:53317/0123456789abcdef0123456789abcdef/") << false;
        QTest::newRow("share address, light terminal")
            << QByteArray("https://192.168.100.200:53317/fedcba9876543210fedcba9876543210/") << true;
        QTest::newRow("long") << QByteArray(300, 'a') << false;
    }
    void terminalDrawingDecodesToTheText()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, invert);
        const auto code = QrCode::encode(text);
        QVERIFY(code);
        const QStringList lines = code->terminalLines(invert);
        const int side = code->size() + 2 * QrCode::quietZoneModules;
        QCOMPARE(lines.size(), (side + 1) / 2);
        const QList<QList<bool>> modules = modulesOfTerminal(lines, invert);
        // Every module as the encoder made it, the quiet zone light.
        for (int y = 0; y < side; ++y) {
            QCOMPARE(modules.at(y).size(), side);
            for (int x = 0; x < side; ++x)
                QCOMPARE(modules.at(y).at(x), code->isDark(x - QrCode::quietZoneModules, y - QrCode::quietZoneModules));
        }
        const QString zbarimg = QStandardPaths::findExecutable(u"zbarimg"_s);
        if (zbarimg.isEmpty())
            QSKIP("zbarimg (zbar-tools) is not installed");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile image(dir.filePath(u"code.pbm"_s));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(pbm(modules.mid(0, side), 4));
        image.close();
        QProcess reader;
        reader.start(zbarimg, {u"--raw"_s, u"-q"_s, image.fileName()});
        QVERIFY(reader.waitForFinished(20000));
        QCOMPARE(reader.readAllStandardOutput().trimmed(), text);
    }

    void nothingToEncode()
    {
        QVERIFY(!QrCode::encode(QByteArray()));
        // More than the largest code holds.
        QVERIFY(!QrCode::encode(QByteArray(8000, 'x')));
    }
};

QTEST_GUILESS_MAIN(TestQrCode)
#include "test_qr_code.moc"
