#include "core/storage/kv/kv_lock_file.h"

#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

using namespace Qt::Literals::StringLiterals;

namespace wispline {

namespace {

class WinLockFile final : public KvLockFile {
public:
    WinLockFile(std::wstring path, HANDLE handle) : m_path(std::move(path)), m_handle(handle) {}
    ~WinLockFile() override
    {
        OVERLAPPED overlapped{};
        UnlockFileEx(m_handle, 0, MAXDWORD, MAXDWORD, &overlapped);
        CloseHandle(m_handle);
        // Fails harmlessly when another opener already has the file open.
        DeleteFileW(m_path.c_str());
    }

private:
    std::wstring m_path;
    HANDLE m_handle;
};

QString systemError(DWORD code)
{
    return u"error %1"_s.arg(code);
}

} // namespace

std::unique_ptr<KvLockFile> KvLockFile::acquire(const QString &path, QString *error)
{
    const std::wstring native = path.toStdWString();
    HANDLE handle = CreateFileW(native.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
            *error = u"%1 is locked: the collection is already open elsewhere, in another process or another store."_s
                         .arg(path);
        else
            *error = u"Cannot open lock file %1: %2"_s.arg(path, systemError(code));
        return nullptr;
    }
    OVERLAPPED overlapped{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    MAXDWORD, &overlapped)) {
        const DWORD code = GetLastError();
        CloseHandle(handle);
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)
            *error = u"%1 is locked: the collection is already open elsewhere, in another process or another store."_s
                         .arg(path);
        else
            *error = u"Cannot lock %1: %2"_s.arg(path, systemError(code));
        return nullptr;
    }
    SetEndOfFile(handle); // empty it; the position is 0
    return std::make_unique<WinLockFile>(native, handle);
}

} // namespace wispline
