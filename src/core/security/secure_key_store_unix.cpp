// The secure key store where the system offers no keyring we can rely on headless: the items
// live in one file readable by the owner only (0600, in a 0700 directory), replaced atomically
// so that a crash at any moment leaves either the old or the new content, never a torn one.
#include "core/security/secure_key_store.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace wispline {

namespace {

using secure_key_store_format::Items;

[[noreturn]] void fail(const char *what, const QString &path, int error)
{
    throw SecureKeyStoreError(QStringLiteral("%1 %2: %3")
                                  .arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(error)))
                                  .toStdString());
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

class OwnerOnlyFileKeyStore final : public ItemsFileKeyStore {
public:
    explicit OwnerOnlyFileKeyStore(QString path) : m_path(std::move(path)) {}

private:
    Items load() const override
    {
        if (m_path.isEmpty())
            throw SecureKeyStoreError("secure key store has no location");
        QFile file(m_path);
        if (!file.exists())
            return {};
        if (!file.open(QIODevice::ReadOnly))
            throw SecureKeyStoreError(
                QStringLiteral("cannot read %1: %2").arg(m_path, file.errorString()).toStdString());
        return secure_key_store_format::parse(file.readAll());
    }

    void save(const Items &items) const override { writeFile(secure_key_store_format::serialize(items)); }

    void writeFile(const QByteArray &bytes) const
    {
        if (m_path.isEmpty())
            throw SecureKeyStoreError("secure key store has no location");
        const QString dir = QFileInfo(m_path).absolutePath();
        if (!QDir().mkpath(dir))
            fail("cannot create", dir, errno);
        const QByteArray dirPath = QFile::encodeName(dir);
        if (::chmod(dirPath.constData(), 0700) != 0)
            fail("cannot restrict", dir, errno);

        // mkstemp creates the file 0600 with a unique name, so a concurrent writer in another
        // process never shares our temporary file; the last rename wins whole.
        QByteArray temp = QFile::encodeName(m_path) + ".XXXXXX";
        const int fd = ::mkstemp(temp.data());
        if (fd < 0)
            fail("cannot create temporary file in", dir, errno);
        const bool written = writeAll(fd, bytes) && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
        const int writeError = errno;
        if (::close(fd) != 0 || !written) {
            const int error = written ? errno : writeError;
            ::unlink(temp.constData());
            fail("cannot write", m_path, error);
        }
        if (::rename(temp.constData(), QFile::encodeName(m_path).constData()) != 0) {
            const int error = errno;
            ::unlink(temp.constData());
            fail("cannot replace", m_path, error);
        }
        // Make the rename itself durable.
        const int dirFd = ::open(dirPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }

    QString m_path;
};

} // namespace

QString secureKeyStoreDefaultPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        return {};
    return dir + u'/' + secureKeyStoreContainerName() + QStringLiteral(".json");
}

std::unique_ptr<SecureKeyStore> makePlatformSecureKeyStore(const QString &filePath)
{
    return std::make_unique<OwnerOnlyFileKeyStore>(filePath.isEmpty() ? secureKeyStoreDefaultPath() : filePath);
}

} // namespace wispline
