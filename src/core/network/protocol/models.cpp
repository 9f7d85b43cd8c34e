#include "core/network/protocol/models.h"

#include "core/utils/content_digest.h"

#include <cmath>

#include <QDateTime>
#include <QFileInfo>

#include "core/network/protocol/file_type.h"
#include "core/network/protocol/format_error.h"

namespace wispline {

using namespace json_fields;

QString deviceTypeToString(DeviceType type)
{
    switch (type) {
    case DeviceType::desktop:
        return QStringLiteral("desktop");
    case DeviceType::web:
        return QStringLiteral("web");
    case DeviceType::mobile:
        break;
    }
    return QStringLiteral("mobile");
}

DeviceType deviceTypeFromString(const QString &text)
{
    if (text == u"desktop")
        return DeviceType::desktop;
    if (text == u"web")
        return DeviceType::web;
    return DeviceType::mobile;
}

namespace {
// Names the field in the message, e.g. "Invalid alias length: 300".
void checkLength(const QString &value, qsizetype maxLength, const char *field)
{
    if (value.size() > maxLength)
        throw FormatError(QStringLiteral("Invalid %1 length: %2").arg(QString::fromLatin1(field)).arg(value.size()));
}
} // namespace

Json DeviceInfo::toJson() const
{
    Json j = Json::object();
    j["alias"] = toStd(alias);
    j["modelName"] = toStd(modelName);
    j["deviceType"] = toStd(deviceTypeToString(deviceType));
    j["fingerprint"] = toStd(fingerprint);
    j["port"] = port;
    j["protocolVersion"] = toStd(protocolVersion);
    return j;
}

DeviceInfo DeviceInfo::fromJson(const Json &json, const QString &address, const Clock &clock)
{
    requireObject(json, "DeviceInfo");
    DeviceInfo d;
    d.alias = text(json, "alias").value_or(QStringLiteral("Unknown"));
    d.modelName = text(json, "modelName").value_or(QString());
    d.deviceType = deviceTypeFromString(text(json, "deviceType").value_or(QStringLiteral("mobile")));
    d.fingerprint = text(json, "fingerprint").value_or(QString());
    const qint64 port = integer(json, "port").value_or(53317);
    if (port < 0 || port > 65535)
        throw FormatError(QStringLiteral("Invalid port: %1").arg(port));
    d.port = static_cast<int>(port);
    d.protocolVersion = text(json, "protocolVersion").value_or(QStringLiteral("2.0"));
    checkLength(d.alias, maxAliasLength, "alias");
    checkLength(d.modelName, maxModelNameLength, "model name");
    checkLength(d.fingerprint, maxFingerprintLength, "fingerprint");
    checkLength(d.protocolVersion, maxProtocolVersionLength, "protocol version");
    d.address = address;
    d.lastSeen = clock.now();
    return d;
}

DeviceInfo DeviceInfo::copyWithSeen(const Clock &clock) const
{
    DeviceInfo copy = *this;
    copy.lastSeen = clock.now();
    return copy;
}

bool DeviceInfo::isOnline(const Clock &clock) const
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - lastSeen);
    return elapsed.count() < 10;
}

QString readableSize(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    const double b = static_cast<double>(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(b / 1024.0, 0, 'f', 1);
    if (bytes < 1073741824)
        return QStringLiteral("%1 MB").arg(b / 1048576.0, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(b / 1073741824.0, 0, 'f', 1);
}

Json FileInfo::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["fileName"] = toStd(fileName);
    j["fileSize"] = fileSize;
    j["fileType"] = toStd(fileType);
    if (sha256)
        j["sha256"] = toStd(*sha256);
    if (modified)
        j["modified"] = *modified;
    if (executable)
        j["executable"] = *executable;
    if (relativePath)
        j["relativePath"] = toStd(*relativePath);
    return j;
}

void FileInfo::readLocalAttributes(const QFileInfo &info)
{
    const QDateTime lastModified = info.lastModified();
    if (lastModified.isValid()) {
        const qint64 ms = lastModified.toMSecsSinceEpoch();
        if (ms >= 0 && ms <= maxModified)
            modified = ms;
    }
#ifdef Q_OS_UNIX
    // Elsewhere "executable" is a guess from the name, which the receiver's system makes itself.
    executable = info.isExecutable();
#endif
}

namespace {
bool isValidIdChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_'
           || u == u'-' || u == u'.';
}

bool isAsciiAlnum(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// A character of a media type or subtype name after the first (RFC 6838 restricted-name-chars).
bool isRestrictedNameChar(char16_t c)
{
    return isAsciiAlnum(c) || c == u'!' || c == u'#' || c == u'$' || c == u'&' || c == u'-' || c == u'^' || c == u'_'
           || c == u'.' || c == u'+';
}

// An alphanumeric first character, then at most 126 restricted-name-chars.
bool isRestrictedName(QStringView name)
{
    constexpr qsizetype maxNameLength = 127;
    if (name.isEmpty() || name.size() > maxNameLength || !isAsciiAlnum(name.front().unicode()))
        return false;
    for (QChar c : name) {
        if (!isRestrictedNameChar(c.unicode()))
            return false;
    }
    return true;
}

// A token character of a parameter name or value (HTTP tchar).
bool isTokenChar(char16_t c)
{
    return isAsciiAlnum(c) || (c < 0x7f && c > 0x20 && QStringView(u"!#$%&'*+-.^_`|~").contains(QChar(c)));
}

// type "/" subtype, then parameters: *( spaces ";" spaces [ token "=" ( token / quoted-string ) ] ).
// Only spaces separate, and a quoted value holds printable ASCII only, so no control character
// or non-ASCII text can hide in a kept type.
bool isMimeType(QStringView type)
{
    const qsizetype n = type.size();
    const qsizetype slash = type.indexOf(u'/');
    if (slash < 0 || !isRestrictedName(type.first(slash)))
        return false;
    qsizetype at = slash + 1;
    while (at < n && isRestrictedNameChar(type[at].unicode()))
        ++at;
    if (!isRestrictedName(type.sliced(slash + 1, at - slash - 1)))
        return false;
    const auto skipSpaces = [&] {
        while (at < n && type[at] == u' ')
            ++at;
    };
    while (at < n) {
        skipSpaces();
        if (at == n || type[at] != u';')
            return false;
        ++at;
        skipSpaces();
        if (at == n || type[at] == u';')
            continue; // an empty parameter
        const qsizetype nameStart = at;
        while (at < n && isTokenChar(type[at].unicode()))
            ++at;
        if (at == nameStart || at == n || type[at] != u'=')
            return false;
        ++at;
        if (at < n && type[at] == u'"') {
            bool closed = false;
            for (++at; at < n && !closed;) {
                const char16_t c = type[at++].unicode();
                if (c == u'"') {
                    closed = true;
                } else if (c == u'\\') {
                    if (at == n || type[at].unicode() < 0x20 || type[at].unicode() > 0x7e)
                        return false;
                    ++at;
                } else if (c < 0x20 || c > 0x7e) {
                    return false;
                }
            }
            if (!closed)
                return false;
        } else {
            const qsizetype valueStart = at;
            while (at < n && isTokenChar(type[at].unicode()))
                ++at;
            if (at == valueStart)
                return false;
        }
    }
    return true;
}

} // namespace

void checkRelativePath(const QString &path)
{
    // Only bounded here; every element is cleaned where the path is used.
    if (path.isEmpty() || path.size() > FileInfo::maxRelativePathLength)
        throw FormatError(QStringLiteral("Invalid relative path length: %1").arg(path.size()));
    const qsizetype depth = path.count(u'/') + 1;
    if (depth > FileInfo::maxRelativePathDepth)
        throw FormatError(QStringLiteral("Invalid relative path depth: %1").arg(depth));
}

FileInfo FileInfo::fromJson(const Json &json)
{
    requireObject(json, "FileInfo");
    FileInfo f;
    f.id = text(json, "id").value_or(QString());
    f.fileName = text(json, "fileName").value_or(QString());
    f.fileSize = truncatedNumber(json, "fileSize").value_or(0);
    f.fileType = text(json, "fileType").value_or(QStringLiteral("application/octet-stream"));
    f.sha256 = text(json, "sha256");
    f.filePath = text(json, "filePath");
    f.modified = integer(json, "modified");
    f.executable = boolean(json, "executable");
    f.relativePath = text(json, "relativePath");

    if (f.id.isEmpty() || f.id.size() > maxIdLength)
        throw FormatError(QStringLiteral("Invalid file id length: %1").arg(f.id.size()));
    if (f.fileName.isEmpty() || f.fileName.size() > maxFileNameLength)
        throw FormatError(QStringLiteral("Invalid file name length: %1").arg(f.fileName.size()));
    if (f.fileSize < 0 || f.fileSize > maxFileSize)
        throw FormatError(QStringLiteral("Invalid file size: %1 (max 100GB)").arg(f.fileSize));
    // Kept in the received-files list and shown: bounded first, so no message echoes a huge text.
    if (f.fileType.size() > maxFileTypeLength)
        throw FormatError(QStringLiteral("Invalid file type length: %1").arg(f.fileType.size()));
    if (!isOfferableType(f.fileType) || !isMimeType(f.fileType))
        throw FormatError(QStringLiteral("Invalid file type: %1").arg(f.fileType));
    for (QChar c : std::as_const(f.id)) {
        if (!isValidIdChar(c))
            throw FormatError(QStringLiteral("File id contains invalid characters: %1").arg(f.id));
    }
    if (f.sha256 && f.sha256->size() > maxSha256Length)
        throw FormatError(QStringLiteral("Invalid sha256 length: %1").arg(f.sha256->size()));
    if (f.filePath && f.filePath->size() > maxFilePathLength)
        throw FormatError(QStringLiteral("Invalid file path length: %1").arg(f.filePath->size()));
    if (f.modified && (*f.modified < 0 || *f.modified > maxModified))
        throw FormatError(QStringLiteral("Invalid modification time: %1").arg(*f.modified));
    if (f.relativePath)
        checkRelativePath(*f.relativePath);
    return f;
}

Json PrepareUploadRequest::toJson() const
{
    Json j = Json::object();
    j["sender"] = sender.toJson();
    Json filesJson = Json::object();
    for (const FileInfo &f : files)
        filesJson[toStd(f.id)] = f.toJson();
    j["files"] = std::move(filesJson);
    j["pinRequired"] = pinRequired;
    if (!emptyFolders.isEmpty()) {
        Json folders = Json::array();
        for (const QString &folder : emptyFolders)
            folders.push_back(toStd(folder));
        j["emptyFolders"] = std::move(folders);
    }
    return j;
}

std::optional<QString> lookup(const OrderedTextMap &map, const QString &key)
{
    for (const auto &[k, v] : map) {
        if (k == key)
            return v;
    }
    return std::nullopt;
}

Json PrepareUploadResponse::toJson() const
{
    Json j = Json::object();
    Json filesJson = Json::object();
    for (const auto &[id, path] : files)
        filesJson[toStd(id)] = toStd(path);
    j["files"] = std::move(filesJson);
    j["rejected"] = rejected;
    j["sessionId"] = toStd(sessionId);
    j["pinRequired"] = pinRequired;
    if (rejectReason)
        j["rejectReason"] = toStd(*rejectReason);
    if (digest)
        j["digest"] = toStd(*digest);
    if (!held.empty()) {
        Json heldJson = Json::object();
        for (const auto &[id, prefix] : held)
            heldJson[toStd(id)] = Json{{"offset", prefix.offset}, {"digest", prefix.digest.toHex().toStdString()}};
        j["resume"] = std::move(heldJson);
    }
    if (!whole.isEmpty()) {
        Json wholeJson = Json::array();
        for (const QString &id : whole)
            wholeJson.push_back(toStd(id));
        j["whole"] = std::move(wholeJson);
    }
    return j;
}

PrepareUploadResponse PrepareUploadResponse::fromJson(const Json &json)
{
    requireObject(json, "PrepareUploadResponse");
    PrepareUploadResponse r;
    if (const Json *files = object(json, "files")) {
        for (auto it = files->begin(); it != files->end(); ++it) {
            if (!it.value().is_string())
                throw FormatError(QStringLiteral("Invalid type for \"files\": expected string values"));
            r.files.append({toQString(it.key()), toQString(it.value().get_ref<const std::string &>())});
        }
    }
    r.rejected = boolean(json, "rejected").value_or(false);
    r.rejectReason = text(json, "rejectReason");
    r.sessionId = text(json, "sessionId").value_or(QString());
    r.pinRequired = boolean(json, "pinRequired").value_or(false);
    // Only a short known name means anything; a longer text is dropped rather than kept.
    if (const std::optional<QString> digest = text(json, "digest"); digest && digest->size() <= 32)
        r.digest = digest;
    if (const Json *held = object(json, "resume")) {
        for (auto it = held->begin(); it != held->end(); ++it) {
            requireObject(it.value(), "resume");
            const std::optional<qint64> offset = integer(it.value(), "offset");
            const std::optional<QString> digestHex = text(it.value(), "digest");
            // Only a whole prefix of a possible file, with a digest of the agreed size, can be used.
            if (!offset || *offset <= 0 || *offset > FileInfo::maxFileSize || !digestHex
                || digestHex->size() != 2 * ContentDigest::size)
                throw FormatError(QStringLiteral("Invalid resume offset"));
            const QByteArray digestBytes = QByteArray::fromHex(digestHex->toLatin1());
            if (digestBytes.size() != ContentDigest::size || digestBytes.toHex() != digestHex->toLower().toLatin1())
                throw FormatError(QStringLiteral("Invalid resume offset"));
            r.held.append({toQString(it.key()), HeldPrefix{*offset, digestBytes}});
        }
    }
    if (const auto whole = json.find("whole"); whole != json.end()) {
        if (!whole->is_array())
            throw FormatError(QStringLiteral("Invalid whole files"));
        for (const Json &id : *whole) {
            if (!id.is_string())
                throw FormatError(QStringLiteral("Invalid whole files"));
            r.whole.append(toQString(id.get_ref<const std::string &>()));
        }
    }
    return r;
}

} // namespace wispline
