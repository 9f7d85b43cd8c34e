// wispline-scramble TEXT [KEY]
// Prints the stored form of a scrambled constant: base64 of the UTF-8 bytes XOR-ed with KEY
// (decimal or 0x-prefixed, 0..255; a random key when absent), and the key, ready to paste.
#include <cstdio>

#include <QCoreApplication>
#include <QRandomGenerator>

#include "core/utils/crypto_util.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: wispline-scramble TEXT [KEY]\n");
        return 2;
    }
    uint key = QRandomGenerator::system()->bounded(1u, 256u);
    if (args.size() == 3) {
        bool ok = false;
        key = args.at(2).toUInt(&ok, 0);
        if (!ok || key > 255) {
            std::fprintf(stderr, "wispline-scramble: KEY must be 0..255\n");
            return 2;
        }
    }
    const QString stored = wispline::SecureString::encode(args.at(1), static_cast<quint8>(key));
    std::printf("{\"%s\", 0x%02X}\n", qPrintable(stored), key);
    return 0;
}
