// The secure key store on Windows: every item in one JSON object, protected as a whole with the
// data-protection API for the current user (no description, no additional entropy), in one file
// in the user's local application-data directory: a roaming profile must not carry this device's
// identity to other computers.
#include "core/security/secure_key_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtGlobal>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wincrypt.h>
#include <dpapi.h>

#include "core/security/key_file_location.h"
#include "core/utils/system_error_text.h"

namespace wispline {

namespace {

using secure_key_store_format::Items;

[[noreturn]] void fail(const QString &message)
{
    throw SecureKeyStoreError(message.toStdString());
}

QByteArray unprotect(const QByteArray &sealed)
{
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE *>(const_cast<char *>(sealed.constData()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        fail(QStringLiteral("CryptUnprotectData failed: %1").arg(systemErrorText(GetLastError())));
    QByteArray plain(reinterpret_cast<const char *>(out.pbData), static_cast<qsizetype>(out.cbData));
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

QByteArray protect(const QByteArray &plain)
{
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE *>(const_cast<char *>(plain.constData()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        fail(QStringLiteral("CryptProtectData failed: %1").arg(systemErrorText(GetLastError())));
    QByteArray sealed(reinterpret_cast<const char *>(out.pbData), static_cast<qsizetype>(out.cbData));
    LocalFree(out.pbData);
    return sealed;
}

class DpapiFileKeyStore final : public ItemsFileKeyStore {
public:
    explicit DpapiFileKeyStore(QString path) : m_path(std::move(path)) {}

private:
    void save(const Items &items) const override
    {
        const QByteArray sealed = protect(secure_key_store_format::serialize(items));

        if (m_path.isEmpty())
            fail(QStringLiteral("secure key store has no location"));
        if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
            fail(QStringLiteral("cannot create the directory of %1").arg(m_path));
        // QSaveFile writes a temporary file, flushes it to disk on commit and then replaces
        // the old file, so a crash leaves either the old or the new content.
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(sealed) != sealed.size() || !file.commit())
            fail(QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString()));
    }

    Items load() const override
    {
        if (m_path.isEmpty())
            fail(QStringLiteral("secure key store has no location"));
        QFile file(m_path);
        if (!file.exists())
            return {};
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("cannot read %1: %2").arg(m_path, file.errorString()));
        return secure_key_store_format::parse(unprotect(file.readAll()));
    }

    QString m_path;
};

QString secureKeyStoreFileIn(QStandardPaths::StandardLocation location)
{
    const QString dir = QStandardPaths::writableLocation(location);
    if (dir.isEmpty())
        return {};
    return dir + u'/' + secureKeyStoreContainerName() + QStringLiteral(".dat");
}

} // namespace

QString secureKeyStoreDefaultPath()
{
    return secureKeyStoreFileIn(QStandardPaths::AppLocalDataLocation);
}

std::unique_ptr<SecureKeyStore> makePlatformSecureKeyStore(const QString &filePath)
{
    if (!filePath.isEmpty())
        return std::make_unique<DpapiFileKeyStore>(filePath);
    // Earlier versions kept the file in the roaming folder; move it, keeping the identity.
    const QString local = secureKeyStoreDefaultPath();
    const QString roaming = secureKeyStoreFileIn(QStandardPaths::AppDataLocation);
    const KeyFileLocation location =
        keyFileLocation(local, QFileInfo::exists(local), roaming, QFileInfo::exists(roaming));
    if (location.moveFrom.isEmpty())
        return std::make_unique<DpapiFileKeyStore>(location.path);
    QFile roamingFile(location.moveFrom);
    if (QDir().mkpath(QFileInfo(location.path).absolutePath()) && roamingFile.rename(location.path))
        return std::make_unique<DpapiFileKeyStore>(location.path);
    qWarning("Cannot move the key store from %s to %s (%s); it stays where it is",
             qUtf8Printable(location.moveFrom), qUtf8Printable(location.path), qUtf8Printable(roamingFile.errorString()));
    return std::make_unique<DpapiFileKeyStore>(location.moveFrom);
}

} // namespace wispline
