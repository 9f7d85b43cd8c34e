#include "core/network/transfer/file_upload_source.h"

#include <cstring>

#include "core/utils/content_digest.h"

namespace wispline {

using namespace Qt::StringLiterals;

FileUploadSource::FileUploadSource(const QString &path, qint64 declaredSize, Trailer trailer, QObject *parent)
    : QIODevice(parent), m_file(path), m_declaredSize(declaredSize)
{
    // The trailer size is set before any byte is read, so size() already gives the full body
    // length.
    if (trailer == Trailer::digest) {
        m_digest = std::make_unique<ContentDigest>();
        m_trailerSize = ContentDigest::size;
    }
}

FileUploadSource::~FileUploadSource() = default;

bool FileUploadSource::openSource()
{
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        m_failure = u"Cannot read %1: %2"_s.arg(m_file.fileName(), m_file.errorString());
        return false;
    }
    // The request carries exactly the declared length; a file that changed since it was offered
    // would arrive cut short or cut off.
    if (m_file.size() != m_declaredSize) {
        m_failure = u"File size of %1 changed: offered %2 bytes, now %3"_s.arg(m_file.fileName())
                        .arg(m_declaredSize)
                        .arg(m_file.size());
        m_file.close();
        return false;
    }
    return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool FileUploadSource::resumeAt(qint64 offset, const QByteArray &expected)
{
    if (!m_digest || !isOpen() || m_position != 0 || offset <= 0 || offset >= m_declaredSize)
        return false;
    // Read and hashed here, once: the digest after the body covers the whole file.
    if (m_digest->addFrom(m_file, offset) && m_digest->result() == expected) {
        m_position = offset;
        m_start = offset;
        return true;
    }
    m_digest = std::make_unique<ContentDigest>();
    if (!m_file.seek(0)) {
        fail(-1);
        return false;
    }
    return false;
}

qint64 FileUploadSource::bytesAvailable() const
{
    if (!isOpen())
        return 0;
    // With 1000 bytes declared and 400 delivered, this is 600 plus the unread trailer. The base
    // class adds bytes it holds itself, such as peeked ones, which m_position already counts as
    // delivered.
    return (m_declaredSize - m_position) + (m_trailerSize - m_trailerAt) + QIODevice::bytesAvailable();
}

void FileUploadSource::close()
{
    m_file.close();
    QIODevice::close();
}

void FileUploadSource::fail(qint64 got)
{
    // Zero means the file ended early, a negative value a read error. Both callers have used up
    // the buffered piece by then, so m_position is also the number of bytes read from disk.
    m_failure = got < 0 ? u"Cannot read %1: %2"_s.arg(m_file.fileName(), m_file.errorString())
                        : u"%1 ended after %2 of %3 bytes"_s.arg(m_file.fileName()).arg(m_position).arg(m_declaredSize);
    setErrorString(*m_failure);
}

qint64 FileUploadSource::readTrailer(char *data, qint64 maxSize)
{
    // The digest result is taken once and kept, since a small maxSize can spread the trailer over
    // several calls.
    if (m_trailerAt == 0 && m_trailer.isEmpty())
        m_trailer = m_digest->result();
    const qint64 n = std::min<qint64>(maxSize, m_trailer.size() - m_trailerAt);
    if (n <= 0)
        return -1;
    std::memcpy(data, m_trailer.constData() + m_trailerAt, static_cast<size_t>(n));
    m_trailerAt += n;
    return n;
}

qint64 FileUploadSource::readData(char *data, qint64 maxSize)
{
    if (m_failure)
        return -1;
    const qint64 want = std::min(maxSize, m_declaredSize - m_position);
    if (want <= 0 && m_position >= m_declaredSize && m_digest && maxSize > 0)
        return readTrailer(data, maxSize);
    if (want <= 0)
        return m_position >= m_declaredSize ? -1 : 0;
    // The buffered piece must be used up first, or bytes would go out of order. With 10000 bytes
    // left and room for 16384, want is 10000 and the rest is read directly; with 1000000 left, the
    // same room goes through the buffer.
    if (m_pieceAt >= m_piece.size() && want >= std::min<qint64>(pieceBytes, m_declaredSize - m_position)) {
        // Asked for a whole piece or more: read straight into the caller's buffer.
        const qint64 got = m_file.read(data, want);
        if (got <= 0) {
            fail(got);
            return -1;
        }
        if (m_digest)
            m_digest->add(QByteArrayView(data, got));
        m_position += got;
        return got;
    }
    if (m_pieceAt >= m_piece.size()) {
        // The connection takes small pieces; the disk is read in larger ones.
        const qint64 size = std::min<qint64>(pieceBytes, m_declaredSize - m_position);
        m_piece.resize(size);
        const qint64 got = m_file.read(m_piece.data(), size);
        if (got <= 0) {
            fail(got);
            return -1;
        }
        // A short read is valid, so the piece shrinks to what arrived and neither the digest nor
        // the caller sees unfilled bytes.
        m_piece.resize(got);
        m_pieceAt = 0;
        if (m_digest)
            m_digest->add(m_piece);
    }
    // This may return less than asked: at offset 256000 of a 262144-byte piece, a request for
    // 16384 gets 6144, and the next call loads a new piece.
    const qint64 n = std::min<qint64>(want, m_piece.size() - m_pieceAt);
    std::memcpy(data, m_piece.constData() + m_pieceAt, static_cast<size_t>(n));
    m_pieceAt += n;
    m_position += n;
    return n;
}

} // namespace wispline
