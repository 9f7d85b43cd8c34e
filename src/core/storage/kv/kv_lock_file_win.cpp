#include "core/storage/kv/kv_lock_file.h"

#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <QFileInfo>

#include "core/storage/kv/kv_lock_attempt.h"
#include "core/storage/windows_long_path.h"
#include "core/utils/system_error_text.h"

namespace wispline {

namespace {

// The lock file is never deleted here. Once its name is freed (at once on current Windows), a
// third opener would create and lock a new file while a second still held the old one, and two
// processes would write one collection. Nobody may delete it while it is held either: it is
// opened without FILE_SHARE_DELETE.
class WinLockFile final : public KvLockFile {
public:
    explicit WinLockFile(HANDLE handle) : m_handle(handle) {}
    ~WinLockFile() override
    {
        OVERLAPPED overlapped{};
        UnlockFileEx(m_handle, 0, MAXDWORD, MAXDWORD, &overlapped);
        CloseHandle(m_handle);
    }

private:
    HANDLE m_handle;
};

KvLockAttempt tryLock(const std::wstring &native, HANDLE *handle, DWORD *code)
{
    *handle = CreateFileW(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (*handle == INVALID_HANDLE_VALUE) {
        *code = GetLastError();
        // A holder of an older version shares no deletion, or is deleting the file.
        return *code == ERROR_SHARING_VIOLATION || *code == ERROR_LOCK_VIOLATION ? KvLockAttempt::busy
                                                                                 : KvLockAttempt::openFailed;
    }
    OVERLAPPED overlapped{};
    if (!LockFileEx(*handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                    &overlapped)) {
        *code = GetLastError();
        CloseHandle(*handle);
        return *code == ERROR_LOCK_VIOLATION || *code == ERROR_IO_PENDING ? KvLockAttempt::busy
                                                                          : KvLockAttempt::lockFailed;
    }
    return KvLockAttempt::held;
}

} // namespace

std::unique_ptr<KvLockFile> KvLockFile::acquire(const QString &path, QString *error)
{
    const std::wstring native = windowsLongPath(QFileInfo(path).absoluteFilePath()).toStdWString();
    for (int attempt = 0;; ++attempt) {
        HANDLE handle = INVALID_HANDLE_VALUE;
        DWORD code = 0;
        const KvLockAttempt result = tryLock(native, &handle, &code);
        const KvLockDecision decision =
            decideKvLockAttempt(path, result, attempt, code ? systemErrorText(code) : QString());
        if (decision.step == KvLockDecision::Step::retry)
            continue;
        if (decision.step == KvLockDecision::Step::fail) {
            *error = decision.error;
            return nullptr;
        }
        SetEndOfFile(handle); // empty it; the position is 0
        return std::make_unique<WinLockFile>(handle);
    }
}

} // namespace wispline
