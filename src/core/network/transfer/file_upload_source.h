#pragma once

#include <memory>
#include <optional>

#include <QFile>
#include <QIODevice>
#include <QString>

namespace wispline {

class ContentDigest;

// The body of one upload: exactly the declared number of bytes of a file, read from disk one
// piece at a time as the connection asks for them, so that at most one piece is in memory and
// reading follows the pace of the network. A file that turns out shorter than declared (or that
// cannot be read) makes the read fail; failure() then says why. With a digest, the body is the
// file followed by the ContentDigest of the bytes read, computed as they were read.
class FileUploadSource final : public QIODevice {
    Q_OBJECT
public:
    enum class Trailer { none, digest };

    FileUploadSource(const QString &path, qint64 declaredSize, Trailer trailer = Trailer::none,
                     QObject *parent = nullptr);
    ~FileUploadSource() override;

    // Opens the file; false with failure() set when it cannot be opened or its size is not the
    // declared one.
    bool openSource();
    std::optional<QString> failure() const { return m_failure; }
    // After openSource, with a digest: when the file's first `offset` bytes have the digest
    // `expected` (what the receiver holds), the body becomes the rest of the file and the digest
    // of the whole file after it; true then. Otherwise the body stays the whole file.
    bool resumeAt(qint64 offset, const QByteArray &expected);
    // Where the body starts in the file.
    qint64 start() const { return m_start; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    // The whole body: the file, and the digest after it when asked for.
    qint64 size() const override { return m_declaredSize - m_start + m_trailerSize; }
    bool atEnd() const override { return bytesAvailable() == 0; }
    void close() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // A read that returned `got` (an error, or the end before the declared size).
    void fail(qint64 got);
    // Serves the digest once the whole file has been read.
    qint64 readTrailer(char *data, qint64 maxSize);

    static inline constexpr qint64 pieceBytes = 256 * 1024;

    QFile m_file;
    QByteArray m_piece; // the one piece of the file in memory
    qsizetype m_pieceAt = 0;
    qint64 m_declaredSize;
    qint64 m_position = 0;
    qint64 m_start = 0;
    qint64 m_trailerSize = 0;
    std::unique_ptr<ContentDigest> m_digest;
    QByteArray m_trailer; // the digest, once the file is read
    qsizetype m_trailerAt = 0;
    std::optional<QString> m_failure;
};

} // namespace wispline
