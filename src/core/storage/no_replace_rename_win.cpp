#include "core/storage/no_replace_rename.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <QFileInfo>

#include "core/storage/windows_long_path.h"
#include "core/utils/system_error_text.h"

namespace wispline {

RenameResult renameNoReplace(const QString &from, const QString &to, QString *error)
{
    // Qt opens files by their long form, so a .part past 260 characters exists; the move must
    // use that form too or it fails only once the whole file has arrived.
    const std::wstring src = windowsLongPath(QFileInfo(from).absoluteFilePath()).toStdWString();
    const std::wstring dst = windowsLongPath(QFileInfo(to).absoluteFilePath()).toStdWString();
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
    if (::MoveFileExW(src.c_str(), dst.c_str(), MOVEFILE_WRITE_THROUGH))
        return RenameResult::done;
    const DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
        return RenameResult::exists;
    if (error)
        *error = systemErrorText(err);
    return RenameResult::failed;
}

} // namespace wispline
