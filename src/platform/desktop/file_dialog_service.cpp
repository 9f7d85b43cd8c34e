#include "platform/desktop/file_dialog_service.h"

namespace wispline {

using namespace Qt::StringLiterals;

const QStringList &FileDialogService::extensions()
{
    // Pictures, video, sound, documents, archives, source code and installers; "py" is the
    // source-code kind this app adds to the common ones.
    static const QStringList list{
        u"jpg"_s,  u"jpeg"_s, u"png"_s,  u"gif"_s,  u"webp"_s, u"bmp"_s,  u"svg"_s,  u"ico"_s,  u"tiff"_s, u"mp4"_s,
        u"avi"_s,  u"mkv"_s,  u"mov"_s,  u"wmv"_s,  u"flv"_s,  u"webm"_s, u"3gp"_s,  u"mp3"_s,  u"wav"_s,  u"flac"_s,
        u"aac"_s,  u"ogg"_s,  u"wma"_s,  u"m4a"_s,  u"pdf"_s,  u"doc"_s,  u"docx"_s, u"xls"_s,  u"xlsx"_s, u"ppt"_s,
        u"pptx"_s, u"txt"_s,  u"md"_s,   u"rtf"_s,  u"csv"_s,  u"zip"_s,  u"rar"_s,  u"7z"_s,   u"tar"_s,  u"gz"_s,
        u"bz2"_s,  u"py"_s,   u"java"_s, u"kt"_s,   u"swift"_s, u"js"_s,  u"ts"_s,   u"html"_s, u"css"_s,  u"json"_s,
        u"xml"_s,  u"yaml"_s, u"yml"_s,  u"apk"_s,  u"aab"_s,  u"exe"_s,  u"dmg"_s,  u"pkg"_s,  u"deb"_s,  u"rpm"_s,
    };
    return list;
}

QString FileDialogService::nameFilter()
{
    QStringList patterns;
    for (const QString &extension : extensions())
        patterns.append(u"*."_s + extension);
    return patterns.join(u' ');
}

QStringList FileDialogService::nameFilters(const QString &allLabel, const QString &kindsLabel)
{
    return {allLabel + u" (*)"_s, kindsLabel + u" ("_s + nameFilter() + u')'};
}

QStringList FileDialogService::typedFileNames(const QString &text)
{
    QStringList names;
    if (!text.contains(u'"')) {
        if (!text.trimmed().isEmpty())
            names.append(text);
        return names;
    }
    // Every odd piece between quotes is a name; the even ones only separate them.
    const QStringList pieces = text.split(u'"');
    for (qsizetype i = 1; i < pieces.size(); i += 2) {
        if (!pieces[i].trimmed().isEmpty())
            names.append(pieces[i]);
    }
    return names;
}

} // namespace wispline
