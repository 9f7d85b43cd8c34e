#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

namespace wispline::test {

// The SHA-256 of a file's bytes in hexadecimal, or "<missing>" when it cannot be read: what the
// end-to-end tests compare to prove a file arrived whole.
inline QByteArray sha256Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

} // namespace wispline::test
