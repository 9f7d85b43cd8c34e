#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <QString>
#include <QStringList>

#include "core/network/protocol/json_fields.h"
#include "core/utils/clock.h"

class QFileInfo;

namespace wispline {

enum class DeviceType { mobile, desktop, web };

QString deviceTypeToString(DeviceType type);
// Exact, case-sensitive match of the wire text; anything else is mobile.
DeviceType deviceTypeFromString(const QString &text);

// Sorting category of a received file; never on the wire.
enum class FileCategory { image, video, audio, other };

// One device as this instance knows it. Immutable by convention: changes make a copy.
struct DeviceInfo {
    // Every text a peer states about itself is kept (recent devices) and shown, so each is bounded.
    static inline constexpr qsizetype maxAliasLength = 256;
    static inline constexpr qsizetype maxModelNameLength = 256;
    static inline constexpr qsizetype maxFingerprintLength = 64; // SHA-256 in hexadecimal
    static inline constexpr qsizetype maxProtocolVersionLength = 32;

    QString alias;
    QString modelName;
    DeviceType deviceType = DeviceType::mobile;
    QString fingerprint;
    int port = 53317;
    QString protocolVersion = QStringLiteral("2.0");
    QString address;    // not in JSON: where the record came from
    TimePoint lastSeen; // not in JSON

    Json toJson() const;
    // Throws FormatError when a present value has the wrong JSON type or a text is too long.
    static DeviceInfo fromJson(const Json &json, const QString &address, const Clock &clock = Clock::system());

    DeviceInfo copyWithSeen(const Clock &clock = Clock::system()) const;
    // Less than 10 whole seconds since lastSeen.
    bool isOnline(const Clock &clock = Clock::system()) const;

    bool operator==(const DeviceInfo &) const = default;
};

// Throws FormatError for a relative path (of a file or an empty folder of a sent folder) that is
// empty, longer than FileInfo::maxRelativePathLength or deeper than maxRelativePathDepth.
void checkRelativePath(const QString &path);

// Human-readable byte count: "512 B", "1.5 KB", "1.0 MB", "1.0 GB".
QString readableSize(qint64 bytes);

// One offered file. Validated on read before anything of it is trusted.
struct FileInfo {
    static inline constexpr qint64 maxFileSize = 107374182400LL; // 100 GiB
    static inline constexpr qsizetype maxIdLength = 256;
    static inline constexpr qsizetype maxFileNameLength = 1024;
    // type "/" subtype of at most 127 characters each, with any parameters.
    static inline constexpr qsizetype maxFileTypeLength = 255;
    static inline constexpr qsizetype maxSha256Length = 128;
    static inline constexpr qsizetype maxFilePathLength = 32767; // the longest path Windows accepts

    QString id;
    QString fileName;
    qint64 fileSize = 0;
    QString fileType = QStringLiteral("application/octet-stream");
    std::optional<QString> sha256;
    std::optional<QString> filePath; // read, never written: a local path stays on this device
    // Beyond the basic record, applied by a receiver that knows them once the file is in place:
    // the last modification in milliseconds since the Unix epoch, and the executable bit (sent
    // from Unix only).
    std::optional<qint64> modified;
    std::optional<bool> executable;
    // A file of a sent folder: its path below the folder's parent, '/'-separated, ending in its
    // name ("Holiday/day1/img001.jpg"). fileName stays the bare name, so a receiver that does not
    // know this field saves the files side by side.
    std::optional<QString> relativePath;
    static inline constexpr qsizetype maxRelativePathLength = 4096;
    static inline constexpr qsizetype maxRelativePathDepth = 64;
    // The latest modification time accepted: the end of the year 9999.
    static inline constexpr qint64 maxModified = 253402300799999LL;

    Json toJson() const;
    // Throws FormatError with the exact validation message of the first failing check.
    static FileInfo fromJson(const Json &json);
    QString readableSize() const { return wispline::readableSize(fileSize); }
    // Fills modified and executable from the file on this device.
    void readLocalAttributes(const QFileInfo &info);

    bool operator==(const FileInfo &) const = default;
};

struct PrepareUploadRequest {
    DeviceInfo sender;
    QList<FileInfo> files; // offer order; the JSON object is keyed by id
    bool pinRequired = false;
    // Beyond the basic offer: the empty folders of sent folders, each as a relative path like a
    // file's. Written only when there are some.
    QStringList emptyFolders;

    Json toJson() const;
};

// Text-to-text map that keeps insertion order (file id -> upload path).
using OrderedTextMap = QList<std::pair<QString, QString>>;
std::optional<QString> lookup(const OrderedTextMap &map, const QString &key);

struct PrepareUploadResponse {
    OrderedTextMap files;
    bool rejected = false;
    std::optional<QString> rejectReason;
    QString sessionId;
    bool pinRequired = false;
    // Beyond the basic answer: the digest (ContentDigest::algorithm) this receiver checks when an
    // upload carries one after its body. Absent from a receiver that does not; the sender then
    // sends the bare file.
    std::optional<QString> digest;
    // Beyond the basic answer: the files of which this receiver holds the first `offset` bytes
    // from an interrupted upload of the same sender, with the digest (ContentDigest) of exactly
    // those bytes. Sent only beside `digest`. A sender whose own file starts with the same bytes
    // may send only the rest (SendJob); a sender that ignores the field sends whole files.
    struct HeldPrefix {
        // The upload header with which a sender sends only the rest: the offset it starts at.
        // Sent only to a receiver that named this file in `held`.
        static inline constexpr char header[] = "X-Wispline-Offset";
        qint64 offset = 0;
        QByteArray digest; // ContentDigest::size bytes
        bool operator==(const HeldPrefix &) const = default;
    };
    QList<std::pair<QString, HeldPrefix>> held;
    // Beyond the basic answer: the files this receiver already holds whole, in the folder it
    // continues for an interrupted transfer of the same sender ("whole": [id...]; KeptFolders).
    // Sent only beside `digest`; the sender skips them.
    QStringList whole;

    Json toJson() const;
    static PrepareUploadResponse fromJson(const Json &json);

    static PrepareUploadResponse refused(const QString &reason)
    {
        PrepareUploadResponse r;
        r.rejected = true;
        r.rejectReason = reason;
        return r;
    }

    bool operator==(const PrepareUploadResponse &) const = default;
};

} // namespace wispline
