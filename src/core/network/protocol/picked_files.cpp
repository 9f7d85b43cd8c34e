/*
 * Turns the files of one pick into the records of an offer. toFileInfos drives the work: it skips
 * entries without a path and asks the other two functions, which depend on nothing but their
 * arguments, for an id and a MIME type. The index inside an id is the position in the output list,
 * so two files with the same name in one pick still get different ids. The caller passes in the
 * time, which is the same for the whole pick.
 */
#include "core/network/protocol/picked_files.h"

#include <QFileInfo>
#include <QHash>

namespace wispline {

using namespace Qt::StringLiterals;

QString PickedFiles::inferMimeType(const QString &fileName)
{
    // Built on the first call and then only read. The keys are lower case, so the extension has to
    // be lowered before the lookup.
    static const QHash<QString, QString> types{
        {u"pdf"_s, u"application/pdf"_s},
        {u"jpg"_s, u"image/jpeg"_s},
        {u"jpeg"_s, u"image/jpeg"_s},
        {u"png"_s, u"image/png"_s},
        {u"gif"_s, u"image/gif"_s},
        {u"webp"_s, u"image/webp"_s},
        {u"bmp"_s, u"image/bmp"_s},
        {u"mp4"_s, u"video/mp4"_s},
        {u"avi"_s, u"video/avi"_s},
        {u"mkv"_s, u"video/x-matroska"_s},
        {u"mp3"_s, u"audio/mpeg"_s},
        {u"wav"_s, u"audio/wav"_s},
        {u"flac"_s, u"audio/flac"_s},
        {u"zip"_s, u"application/zip"_s},
        {u"rar"_s, u"application/x-rar-compressed"_s},
        {u"7z"_s, u"application/x-7z-compressed"_s},
        {u"txt"_s, u"text/plain"_s},
        {u"json"_s, u"application/json"_s},
        {u"doc"_s, u"application/msword"_s},
        {u"docx"_s, u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s},
        {u"xls"_s, u"application/vnd.ms-excel"_s},
        {u"xlsx"_s, u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s},
        {u"ppt"_s, u"application/vnd.ms-powerpoint"_s},
        {u"pptx"_s, u"application/vnd.openxmlformats-officedocument.presentationml.presentation"_s},
    };
    // The last dot decides: "a.tar.gz" is looked up as "gz", which the table lacks, while ".pdf"
    // counts as a PDF.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0 || dot == fileName.size() - 1)
        return u"application/octet-stream"_s;
    return types.value(fileName.mid(dot + 1).toLower(), u"application/octet-stream"_s);
}

QString PickedFiles::fileId(const QString &fileName, qsizetype index, qint64 timeMs)
{
    // Cutting first is enough, because the loop swaps one unit for one unit and keeps the length.
    // "a b.txt" at index 0 and time 5 becomes "a_b.txt-0-5".
    QString name = fileName.left(maxIdNameLength);
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
                          || u == u'_' || u == u'-';
        if (!kept)
            c = u'_';
    }
    return name + u'-' + QString::number(index) + u'-' + QString::number(timeMs);
}

QList<FileInfo> PickedFiles::toFileInfos(const QList<PickedFile> &picked, qint64 timeMs)
{
    QList<FileInfo> out;
    for (const PickedFile &file : picked) {
        if (file.path.isEmpty())
            continue;
        FileInfo info;
        // Read before the append, so a skipped entry leaves no gap: of three entries whose second
        // has no path, the others get 0 and 1.
        info.id = fileId(file.name, out.size(), timeMs);
        info.fileName = file.name;
        info.fileSize = file.size;
        info.fileType = inferMimeType(file.name);
        info.filePath = file.path;
        info.readLocalAttributes(QFileInfo(file.path));
        out.append(info);
    }
    return out;
}

} // namespace wispline
