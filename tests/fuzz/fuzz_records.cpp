// libFuzzer target: arbitrary bytes as a JSON record from a peer.
//
// The bytes go through what the receiving side does with an offer body (parseOfferBody) and,
// once parsed, through every record reader: DeviceInfo, FileInfo and PrepareUploadResponse.
// FormatError is the only exception allowed out of them; any other exception, crash or leak is
// a finding. Whatever a reader accepts must survive being written and read back unchanged.
//
// With WISPLINE_FUZZ_SEED_DIR set, the target writes a seed corpus of valid records and exits.
#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QSet>

#include "core/network/protocol/format_error.h"
#include "core/network/protocol/json_fields.h"
#include "core/network/protocol/models.h"
#include "core/network/protocol/offer_body.h"

using namespace wispline;

namespace {

// Small, so that the "too many files" branch is reached by the fuzzer too.
constexpr qsizetype kMaxFiles = 64;

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

const ManualClock &clock()
{
    static const ManualClock c;
    return c;
}

const QString kAddress = QStringLiteral("10.77.0.2");

void readOffer(const QByteArray &bytes)
{
    OfferBody offer;
    try {
        offer = parseOfferBody(bytes, kAddress, kMaxFiles, clock());
    } catch (const FormatError &) {
        return;
    }
    if (offer.refusal != OfferBody::Refusal::none)
        return;
    check(!offer.files.isEmpty() && offer.files.size() <= kMaxFiles, "accepted offer has a bad file count");
    // An accepted offer written the way a sender writes it reads back the same, unless two files
    // share an id (the sender's object is keyed by id, so one would replace the other).
    QSet<QString> ids;
    for (const FileInfo &f : std::as_const(offer.files))
        ids.insert(f.id);
    if (ids.size() != offer.files.size())
        return;
    PrepareUploadRequest request;
    request.sender = offer.sender;
    request.files = offer.files;
    for (FileInfo &f : request.files)
        f.filePath.reset(); // never written
    const OfferBody again = parseOfferBody(json_fields::dump(request.toJson()), kAddress, kMaxFiles, clock());
    check(again.refusal == OfferBody::Refusal::none, "written offer refused");
    check(again.sender == request.sender, "offer sender differs after a round trip");
    check(again.files == request.files, "offer files differ after a round trip");
}

void readRecords(const Json &json)
{
    try {
        const DeviceInfo d = DeviceInfo::fromJson(json, kAddress, clock());
        check(DeviceInfo::fromJson(json_fields::parse(json_fields::dump(d.toJson())), kAddress, clock()) == d,
              "DeviceInfo differs after a round trip");
    } catch (const FormatError &) {
    }
    try {
        FileInfo f = FileInfo::fromJson(json);
        check(f.fileSize >= 0 && f.fileSize <= FileInfo::maxFileSize, "file size out of range accepted");
        f.filePath.reset();
        check(FileInfo::fromJson(json_fields::parse(json_fields::dump(f.toJson()))) == f,
              "FileInfo differs after a round trip");
    } catch (const FormatError &) {
    }
    try {
        const PrepareUploadResponse r = PrepareUploadResponse::fromJson(json);
        check(PrepareUploadResponse::fromJson(json_fields::parse(json_fields::dump(r.toJson()))) == r,
              "PrepareUploadResponse differs after a round trip");
    } catch (const FormatError &) {
    }
}

void writeSeeds(const QString &dir)
{
    QDir().mkpath(dir);
    DeviceInfo sender;
    sender.alias = QStringLiteral("Nimble Pear");
    sender.modelName = QStringLiteral("Linux");
    sender.deviceType = DeviceType::desktop;
    sender.fingerprint = QStringLiteral("3f2a9c0d5b7e41a8c6d2f0e9b1a3c5d7e9f1a2b4c6d8e0f2a4b6c8d0e2f4a6b8");
    FileInfo photo;
    photo.id = QStringLiteral("f-1.jpg");
    photo.fileName = QStringLiteral("照片 1.jpg");
    photo.fileSize = 123456;
    photo.fileType = QStringLiteral("image/jpeg");
    photo.sha256 = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    FileInfo notes;
    notes.id = QStringLiteral("n_2");
    notes.fileName = QStringLiteral("notes.txt");
    notes.fileSize = 0;
    notes.fileType = QStringLiteral("text/plain");
    PrepareUploadRequest offer;
    offer.sender = sender;
    offer.files = {photo, notes};
    PrepareUploadResponse accepted;
    accepted.files = {{photo.id, QStringLiteral("/api/upload/f-1.jpg")}};
    accepted.sessionId = QStringLiteral("0b7c1e9a-55d2-4c8e-9f3a-6e1d2c4b8a70");
    const QList<QByteArray> seeds{
        json_fields::dump(sender.toJson()),
        json_fields::dump(photo.toJson()),
        json_fields::dump(notes.toJson()),
        json_fields::dump(offer.toJson()),
        json_fields::dump(accepted.toJson()),
        json_fields::dump(PrepareUploadResponse::refused(QStringLiteral("User declined")).toJson()),
        QByteArray(R"({"sender":{"alias":"x","port":1.5},"files":{"a":{"id":"a","fileName":"a","fileSize":1e300}}})"),
    };
    for (qsizetype i = 0; i < seeds.size(); ++i) {
        QFile f(dir + QStringLiteral("/seed%1").arg(i));
        if (f.open(QIODevice::WriteOnly))
            f.write(seeds.at(i));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString seedDir = qEnvironmentVariable("WISPLINE_FUZZ_SEED_DIR");
    if (!seedDir.isEmpty()) {
        writeSeeds(seedDir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, unsigned long size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    readOffer(bytes);
    Json json;
    try {
        json = json_fields::parse(bytes);
    } catch (const FormatError &) {
        return 0;
    }
    readRecords(json);
    // Records arrive nested too (an offer's sender and files): read every member the same way.
    if (json.is_object() || json.is_array()) {
        for (const Json &member : json) {
            readRecords(member);
            if (member.is_object()) {
                for (const Json &inner : member)
                    readRecords(inner);
            }
        }
    }
    return 0;
}
