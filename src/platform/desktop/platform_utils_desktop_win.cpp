// Windows: Explorer selects the file; the shell's "open" action opens it.
#include "platform/desktop/platform_utils_desktop.h"

#include <chrono>

#include <QDir>
#include <QProcess>
#include <qcoro/qcoroprocess.h>

// shellapi.h needs the types windows.h declares.
#include <windows.h>
#include <shellapi.h>

namespace wispline {

namespace {

// Explorer hands the request to the running shell and ends at once; one that is still running
// after this long is not going to report anything useful.
constexpr std::chrono::milliseconds processStartLimit{10000};
constexpr std::chrono::milliseconds processEndLimit{30000};

QCoro::Task<std::optional<int>> runNatively(QString program, QString nativeArguments)
{
    QProcess process;
    process.setProgram(program);
    // Verbatim: QProcess would otherwise quote the argument again, and Explorer reads
    // /select,"<path>" only in exactly this form.
    process.setNativeArguments(nativeArguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!co_await qCoro(process).start(QIODevice::ReadOnly, processStartLimit))
        co_return std::nullopt;
    if (!co_await qCoro(process).waitForFinished(processEndLimit) || process.exitStatus() != QProcess::NormalExit)
        co_return std::nullopt;
    co_return process.exitCode();
}

bool openWithShell(QString path)
{
    const QString nativePath = QDir::toNativeSeparators(path);
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", reinterpret_cast<const wchar_t *>(nativePath.utf16()), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32.
    return result > 32;
}

} // namespace

DesktopCalls DesktopCalls::system()
{
    DesktopCalls calls;
    calls.runProcess = runNatively;
    calls.shellOpen = openWithShell;
    return calls;
}

QCoro::Task<bool> PlatformUtilsDesktop::revealInFileManager(QString path)
{
    try {
        const DesktopCalls calls = desktopCalls(); // a copy: the calls in use may change while waiting
        const std::optional<QString> argument = explorerSelectArgument(path);
        if (!argument)
            co_return false;
        const std::optional<int> status = co_await calls.runProcess(QStringLiteral("explorer.exe"), *argument);
        co_return status == 0;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> PlatformUtilsDesktop::openInDefaultApp(QString path)
{
    try {
        co_return desktopCalls().shellOpen(path);
    } catch (...) {
        co_return false;
    }
}

} // namespace wispline
