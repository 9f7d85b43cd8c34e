#include "core/storage/no_replace_rename.h"

#include <windows.h>

#include <QDir>

namespace wispline {

RenameResult renameNoReplace(const QString &from, const QString &to, QString *error)
{
    const std::wstring src = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring dst = QDir::toNativeSeparators(to).toStdWString();
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
    if (::MoveFileExW(src.c_str(), dst.c_str(), MOVEFILE_WRITE_THROUGH))
        return RenameResult::done;
    const DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
        return RenameResult::exists;
    if (error) {
        wchar_t *buffer = nullptr;
        const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                             | FORMAT_MESSAGE_IGNORE_INSERTS,
                                         nullptr, err, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
        *error = n ? QString::fromWCharArray(buffer, int(n)).trimmed() : QStringLiteral("error %1").arg(err);
        if (buffer)
            ::LocalFree(buffer);
    }
    return RenameResult::failed;
}

} // namespace wispline
