// wispline-screenshots OUTDIR [WIDTHxHEIGHT]: starts the app's shell offscreen over the stores of
// $HOME and writes a PNG of every route in light and dark, English and Chinese, to OUTDIR
// (<language>-<theme>-<route>.png), plus the dialogs and sheets people meet on them, with the
// window at the size given (as the tray sets it up when none is). Run it through
// scripts/screenshots, which gives it a temporary HOME and the loopback-only network namespace.
#include <cstdio>
#include <tuple>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "app/navigation_args.h"
#include "app/offer_banner.h"
#include "app/router.h"
#include "app/routes.h"
#include "app/wispline_app.h"
#include "core/network/transfer_service.h"
#include "core/providers/provider_registry.h"
#include "core/providers/startup_sequence.h"
#include "core/storage/device_history.h"
#include "core/storage/received_files_repository.h"
#include "core/storage/settings_repository.h"
#include "core/storage/storage_providers.h"
#include "core/utils/clock.h"
#include "l10n/app_localizations.h"
#include "l10n/failure_texts.h"
#include "features/file_picker/file_picker_page.h"
#include "features/devices/add_device_dialog.h"
#include "features/devices/devices_page.h"
#include "features/file_picker/pin_prompt.h"
#include "features/settings/settings_page.h"
#include "platform/desktop/main_window.h"
#include "platform/desktop/tray_service.h"
#include "shared/widgets/bottom_sheet.h"
#include "shared/widgets/rounded_dialog.h"
#include "shared/widgets/share_dialog.h"
#include "shared/widgets/transient_message.h"

using namespace wispline;

namespace {
// Files in the folder whose reading is shown, and how long after it starts the shot is taken.
constexpr int largeFolderFiles = 60'000;
constexpr int spinnerShownMsec = 200;

// Waits without blocking: the coroutine is suspended on a single-shot timer while the event loop
// goes on, so animations, timers and repaints proceed. A sleeping thread would freeze the very
// changes the callers wait for. The timer lives in the coroutine frame until it fires.
QCoro::Task<> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// Arguments that make each page show what a person would see in the middle of using it.
std::any sampleArgument(const QString &path)
{
    DeviceInfo device;
    device.alias = QStringLiteral("Office PC");
    device.address = QStringLiteral("10.77.0.2");
    device.deviceType = DeviceType::desktop;
    if (path == routes::filePicker)
        return device;
    if (path == routes::transfer) {
        TransferPageArgs args;
        args.device = device;
        FileInfo file;
        file.id = QStringLiteral("1");
        file.fileName = QStringLiteral("holiday.jpg");
        file.fileSize = 3400000;
        file.fileType = QStringLiteral("image/jpeg");
        args.files = {file};
        return args;
    }
    if (path == routes::receive) {
        // An offer as it arrives from another device (not backed by a connection).
        ReceiveRequest offer;
        offer.sender = device;
        offer.sender.alias = QStringLiteral("Lin's Laptop");
        offer.pinRequired = true;
        offer.senderVerified = true;
        const QList<std::tuple<QString, qint64, QString>> files{
            {QStringLiteral("holiday.jpg"), 3400000, QStringLiteral("image/jpeg")},
            {QStringLiteral("quarterly report.pdf"), 1200000, QStringLiteral("application/pdf")},
            {QStringLiteral("interview.mp3"), 8700000, QStringLiteral("audio/mpeg")},
            {QStringLiteral("site backup.zip"), 48000000, QStringLiteral("application/zip")},
        };
        for (const auto &[name, size, type] : files) {
            FileInfo file;
            file.id = name;
            file.fileName = name;
            file.fileSize = size;
            file.fileType = type;
            offer.files.append(file);
        }
        return ReceivePageArgs{offer};
    }
    if (path == routes::complete) {
        CompletePageArgs args;
        args.success = true;
        args.fileCount = 3;
        args.totalSize = QStringLiteral("24.6 MB");
        args.duration = QStringLiteral("5.0 s");
        args.speed = QStringLiteral("4.9 MB/s");
        args.direction = TransferDirection::receive;
        args.savedPath = QStringLiteral("/home/lin/Downloads/Wispline/holiday.jpg");
        return args;
    }
    return {};
}

// A receive in progress at about 40 %, on the second of three files, for the transfer page.
TransferPageArgs transferAtFortyPercent(TransferService &service)
{
    // Reuses the device and the 3,400,000-byte first file of the sample. The cast throws
    // std::bad_any_cast if the transfer branch of sampleArgument ever returns another type.
    TransferPageArgs args = std::any_cast<TransferPageArgs>(sampleArgument(routes::transfer));
    FileInfo second = args.files.first();
    second.id = QStringLiteral("2");
    second.fileName = QStringLiteral("2024 family trip - beach sunset panorama (full resolution).jpg");
    second.fileSize = 6000000;
    FileInfo third = second;
    third.id = QStringLiteral("3");
    third.fileName = QStringLiteral("notes.txt");
    third.fileSize = 600000;
    // The new list takes its copy of the first file before the assignment replaces the old list.
    // The sizes add up to 3,400,000 + 6,000,000 + 600,000 = 10,000,000 bytes, which keeps the
    // percentage easy to check.
    args.files = {args.files.first(), second, third};
    args.direction = TransferDirection::receive;
    const auto task = service.startReceiveTask(args.files, args.device);
    // No bytes really move, so the progress is written into the task by hand. A start two seconds
    // ago gives the transfer some elapsed time instead of none.
    task->startTime = Clock::system().now() - std::chrono::seconds(2);
    // The index counts from zero, so 1 is the second file. The 3,400,000 bytes below are the whole
    // first file and the 600,000 are a tenth of the second: together 4,000,000 of 10,000,000, or
    // 40 %.
    task->currentFileIndex = 1;
    task->totalBytesSent = 3400000;
    task->currentFileBytesSent = 600000;
    // The id is how capture finds this task again, to announce its numbers and later to cancel it.
    args.taskId = task->id;
    return args;
}

// A send that broke off (so Resume is offered), for the complete page.
CompletePageArgs brokenSend(const QString &language)
{
    CompletePageArgs args;
    args.success = false;
    args.fileCount = 2;
    args.totalSize = QStringLiteral("4.6 MB");
    args.direction = TransferDirection::send; // a failure has no time or speed
    args.errorMessage = failureText(AppLocalizations(QLocale(language)), Failure{FailureKind::connectionLost, {}});
    // What Resume offers again.
    TransferPageArgs again = std::any_cast<TransferPageArgs>(sampleArgument(routes::transfer));
    again.device.alias = QStringLiteral("Office PC");
    args.sendAgain = again;
    return args;
}

// An offer of a folder beside loose files, for the receive page.
ReceivePageArgs folderOffer()
{
    ReceivePageArgs args = std::any_cast<ReceivePageArgs>(sampleArgument(routes::receive));
    ReceiveRequest &offer = *args.request;
    offer.pinRequired = false;
    offer.files.remove(1, 2); // holiday.jpg and site backup.zip stay loose
    for (int i = 0; i < 248; ++i) {
        FileInfo file;
        file.id = QStringLiteral("p%1").arg(i);
        file.fileName = QStringLiteral("IMG_%1.jpg").arg(2040 + i);
        file.fileSize = 2'400'000 + i * 1000;
        file.fileType = QStringLiteral("image/jpeg");
        file.relativePath = QStringLiteral("Summer trip 2024/day %1/").arg(i / 50 + 1) + file.fileName;
        offer.files.insert(1 + i, file);
    }
    FileInfo notes;
    notes.id = QStringLiteral("n");
    notes.fileName = QStringLiteral("notes.txt");
    notes.fileSize = 3'100;
    notes.relativePath = QStringLiteral("Thesis drafts/notes.txt");
    offer.files.append(notes);
    offer.emptyFolders = {QStringLiteral("Thesis drafts/figures")};
    return args;
}

// A folder on disk (under the temporary HOME) with files, a subfolder and a link, for the picker.
QString makeSampleFolder()
{
    const QString folder = QDir::homePath() + QStringLiteral("/Pictures/Summer trip 2024");
    QDir().mkpath(folder + QStringLiteral("/day 1"));
    QDir().mkpath(folder + QStringLiteral("/day 2"));
    for (int i = 0; i < 37; ++i) {
        QFile photo(folder + QStringLiteral("/day %1/IMG_%2.jpg").arg(i % 2 + 1).arg(2040 + i));
        if (photo.open(QIODevice::WriteOnly))
            photo.write(QByteArray(120'000 + i * 3'000, 'p'));
    }
    QFile::link(folder + QStringLiteral("/day 1/IMG_2040.jpg"), folder + QStringLiteral("/cover.jpg"));
    return folder;
}

// Another folder of the same name, elsewhere: it travels as "Summer trip 2024 (2)".
QString makeSameNamedFolder()
{
    const QString folder = QDir::homePath() + QStringLiteral("/Desktop/Summer trip 2024");
    QDir().mkpath(folder);
    for (int i = 0; i < 4; ++i) {
        QFile clip(folder + QStringLiteral("/clip %1.mp4").arg(i + 1));
        if (clip.open(QIODevice::WriteOnly))
            clip.write(QByteArray(900'000 + i * 10'000, 'v'));
    }
    return folder;
}

// A folder large enough that reading it is seen: many small files in a few hundred folders.
QString makeLargeFolder()
{
    const QString folder = QDir::homePath() + QStringLiteral("/Archive");
    for (int i = 0; i < largeFolderFiles; ++i) {
        const QString sub = folder + QStringLiteral("/%1").arg(i / 100);
        if (i % 100 == 0)
            QDir().mkpath(sub);
        QFile file(sub + QStringLiteral("/scan %1.txt").arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write("s");
    }
    return folder;
}

// A receive that stored a folder and a loose file, for the complete page (paths only shown).
CompletePageArgs receivedFolder()
{
    CompletePageArgs args = std::any_cast<CompletePageArgs>(sampleArgument(routes::complete));
    args.fileCount = 38;
    const QString saved = QStringLiteral("/home/lin/Downloads/Wispline");
    args.savedEntries = {{saved + QStringLiteral("/Summer trip 2024 (1)"), true, 37, 6'438'000},
                         {saved + QStringLiteral("/Images/holiday.jpg"), false, 1, 3'400'000}};
    for (int i = 0; i < 37; ++i)
        args.savedPaths.append(saved + QStringLiteral("/Summer trip 2024 (1)/day %1/IMG_%2.jpg").arg(i % 2 + 1).arg(2040 + i));
    args.savedPaths.append(args.savedEntries.last().path);
    args.savedPath = args.savedPaths.last();
    return args;
}

// A few received files (one of them gone from the disk) and recent devices, so the lists show
// what a person who has used the app sees.
void seedStores(ProviderRegistry &registry)
{
    using namespace std::chrono_literals;
    const TimePoint now = std::chrono::system_clock::now();
    const QString folder = QDir::homePath() + QStringLiteral("/Downloads/Wispline");
    QDir().mkpath(folder + QStringLiteral("/Images"));
    QFile photo(folder + QStringLiteral("/Images/holiday.jpg"));
    if (photo.open(QIODevice::WriteOnly))
        photo.write(QByteArray(3400, 'x'));
    QFile report(folder + QStringLiteral("/quarterly report.pdf"));
    if (report.open(QIODevice::WriteOnly))
        report.write(QByteArray(1200, 'x'));
    ReceivedFilesRepository received = registry.receivedFilesRepository().state();
    const QList<ReceivedFileRecord> files{
        {QStringLiteral("a"), QStringLiteral("notes.zip"), QStringLiteral("application/zip"), 48'000'000,
         folder + QStringLiteral("/notes.zip"), now - 26h},
        {QStringLiteral("b"), QStringLiteral("quarterly report.pdf"), QStringLiteral("application/pdf"), 1'200'000,
         folder + QStringLiteral("/quarterly report.pdf"), now - 3h},
        {QStringLiteral("c"), QStringLiteral("holiday.jpg"), QStringLiteral("image/jpeg"), 3'400'000,
         folder + QStringLiteral("/Images/holiday.jpg"), now - 5min},
    };
    for (const ReceivedFileRecord &record : files)
        received.addRecord(record);
    // A received folder, recorded as one.
    QDir().mkpath(folder + QStringLiteral("/Summer trip 2024"));
    received.updateRecord({QStringLiteral("d"), QStringLiteral("Summer trip 2024"), QStringLiteral("inode/directory"),
                           612'000'000, folder + QStringLiteral("/Summer trip 2024"), now - 1min, 248});
    received.flush();
    DeviceHistoryRepository history = registry.deviceHistoryRepository().state();
    DeviceRecord laptop;
    laptop.ip = QStringLiteral("10.77.0.3");
    laptop.deviceType = DeviceType::desktop;
    laptop.alias = QStringLiteral("Lin's Laptop");
    laptop.lastSeen = now - 2h;
    history.addRecord(laptop);
    DeviceRecord office = laptop;
    office.ip = QStringLiteral("10.77.0.2");
    office.alias = QStringLiteral("Office PC");
    office.lastSeen = now - 10min;
    history.addRecord(office);
}

// Files as the picker lists them after a pick (the paths are only shown, never read).
QList<PickedFile> samplePicks()
{
    // The entries differ in kind and scale, from 2,100 bytes to 734,003,200 (700 MiB), and one has
    // no extension. The same list also fills the share that capture opens for sending.
    return {{QStringLiteral("holiday.jpg"), 3400000, QStringLiteral("/home/lin/Pictures/holiday.jpg")},
            {QStringLiteral("quarterly report.pdf"), 1200000, QStringLiteral("/home/lin/quarterly report.pdf")},
            {QStringLiteral("demo.mkv"), 734003200, QStringLiteral("/home/lin/Videos/demo.mkv")},
            {QStringLiteral("notes.7z"), 52000, QStringLiteral("/home/lin/notes.7z")},
            {QStringLiteral("README"), 2100, QStringLiteral("/home/lin/README")}};
}

// Turns a route into the last part of a file name by dropping its first character, so "/receive"
// would give "receive". Home gets a fixed word instead. A further slash in a route would act as a
// directory separator in the PNG's path.
QString routeName(const QString &path)
{
    return path == routes::home ? QStringLiteral("home") : path.mid(1);
}

// Saves the visible dialog over the window, if any, and closes it.
bool saveDialog(MainWindow &window, const QString &file)
{
    // The search goes through all descendants, so a dialog owned by a page is found as well. It
    // can also meet dialogs that are closed but not yet deleted, hence the visibility check. Only
    // the first visible one is handled, and the result tells the caller whether to count a
    // picture.
    for (QDialog *dialog : window.findChildren<QDialog *>()) {
        if (!dialog->isVisible())
            continue;
        dialog->grab().save(file);
        dialog->reject();
        return true;
    }
    return false;
}

QCoro::Task<int> capture(const QString &outDir, StartupSequence &startup, MainWindow &window, QSize size)
{
    StartupHooks hooks;
    DesktopTrayService &tray = DesktopTrayService::instance();
    hooks.initializeTray = [&](bool closeToTray, bool minimizeToTray, bool chinese) {
        return tray.initialize(window, closeToTray, chinese, minimizeToTray);
    };
    co_await startup.run(hooks);
    if (size.isValid())
        window.resize(size);
    seedStores(startup.registry());
    const QString sampleFolder = makeSampleFolder();
    const QString sameNamedFolder = makeSameNamedFolder();
    const QString largeFolder = makeLargeFolder();
    auto *shell = new WisplineApp(startup.registry(), false, &window);
    window.setCentralWidget(shell);
    co_await pause(300);

    SettingsRepoNotifier &settings = startup.registry().settingsRepository();
    int written = 0;
    for (const QString &language : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            settings.setLocaleStr(language);
            settings.setThemeModeStr(theme);
            co_await pause(400); // the theme's cross-fade
            for (const QString &path : routes::all()) {
                Router &router = shell->router();
                router.reset(routes::home);
                TransferService &transfers = startup.registry().transferService();
                std::optional<TransferPageArgs> transfer;
                if (path == routes::transfer)
                    transfer = transferAtFortyPercent(transfers);
                if (transfer)
                    router.push(path, *transfer);
                else if (path != routes::home)
                    router.push(path, sampleArgument(path));
                if (transfer) {
                    co_await pause(50); // the page picks its task up after its first frame
                    transfers._notifyUpdate(*transfers.task(*transfer->taskId));
                }
                if (auto *picker = qobject_cast<FilePickerPage *>(router.currentPage()))
                    picker->addPicked(samplePicks());
                while (router.isAnimating())
                    co_await pause(50);
                co_await pause(100);
                const QString file = QStringLiteral("%1/%2-%3-%4.png")
                                         .arg(outDir, language.left(2), theme, routeName(path));
                if (!window.grab().save(file)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                    co_return 1;
                }
                ++written;
                if (transfer)
                    transfers.cancelTransfer(*transfer->taskId);
            }
            // A failed send on the complete page.
            {
                Router &router = shell->router();
                router.reset(routes::home);
                router.push(routes::complete, brokenSend(language));
                while (router.isAnimating())
                    co_await pause(50);
                // A message left by the page before (the privacy policy's) would hide the buttons.
                for (TransientMessage *message : window.findChildren<TransientMessage *>())
                    message->hide();
                co_await pause(100);
                window.grab().save(
                    QStringLiteral("%1/%2-%3-complete-failed.png").arg(outDir, language.left(2), theme));
                ++written;
                // A received folder: one row, with its count and size.
                router.reset(routes::home);
                router.push(routes::complete, receivedFolder());
                while (router.isAnimating())
                    co_await pause(50);
                co_await pause(100);
                window.grab().save(
                    QStringLiteral("%1/%2-%3-complete-folder.png").arg(outDir, language.left(2), theme));
                ++written;
                // Receiving off for the run: the home page's lasting sign.
                router.reset(routes::home);
                shell->setReceiveServerError(Failure{FailureKind::cannotListen, QStringLiteral("port 53317 in use")});
                while (router.isAnimating())
                    co_await pause(50);
                co_await pause(100);
                window.grab().save(
                    QStringLiteral("%1/%2-%3-home-receiving-off.png").arg(outDir, language.left(2), theme));
                ++written;
                shell->setReceiveServerError(std::nullopt);
            }
            // An offer of folders, and a folder among the picked files (its link skipped and said).
            {
                Router &router = shell->router();
                router.reset(routes::home);
                router.push(routes::receive, folderOffer());
                while (router.isAnimating())
                    co_await pause(50);
                for (TransientMessage *message : window.findChildren<TransientMessage *>())
                    message->hide();
                co_await pause(100);
                window.grab().save(QStringLiteral("%1/%2-%3-receive-folder.png").arg(outDir, language.left(2), theme));
                ++written;
                router.reset(routes::home);
                router.push(routes::filePicker, sampleArgument(routes::filePicker));
                while (router.isAnimating())
                    co_await pause(50);
                if (auto *picker = qobject_cast<FilePickerPage *>(router.currentPage())) {
                    picker->addPicked(samplePicks().mid(0, 2));
                    // While a large folder is read: Select Folder spins, Send waits.
                    const QStringList large{largeFolder};
                    QCoro::Task<> reading = picker->addPaths(large);
                    co_await pause(spinnerShownMsec);
                    window.grab().save(
                        QStringLiteral("%1/%2-%3-file-picker-reading.png").arg(outDir, language.left(2), theme));
                    ++written;
                    co_await std::move(reading);
                }
                router.reset(routes::home);
                router.push(routes::filePicker, sampleArgument(routes::filePicker));
                while (router.isAnimating())
                    co_await pause(50);
                if (auto *picker = qobject_cast<FilePickerPage *>(router.currentPage())) {
                    picker->addPicked(samplePicks().mid(0, 2));
                    const QStringList folder{sampleFolder, sameNamedFolder};
                    co_await picker->addPaths(folder);
                }
                co_await pause(300);
                window.grab().save(
                    QStringLiteral("%1/%2-%3-file-picker-folder.png").arg(outDir, language.left(2), theme));
                ++written;
                co_await pause(8500); // the picker's message goes before the next shots
            }
            // The shared pieces every page uses: the question before quitting (its own window)
            // and a message at the bottom of the window.
            Router &router = shell->router();
            router.reset(routes::home);
            co_await pause(300);
            const AppLocalizations &texts = shell->localizations();
            RoundedDialog::ask(&window, texts.confirmExitTitle(), texts.confirmExitContent(), texts.confirmExit(),
                               texts.cancel());
            co_await pause(300);
            for (QDialog *dialog : window.findChildren<QDialog *>()) {
                if (!dialog->isVisible())
                    continue;
                dialog->grab().save(QStringLiteral("%1/%2-%3-dialog.png").arg(outDir, language.left(2), theme));
                dialog->reject();
                ++written;
            }
            // The receiver's PIN, asked over the file picker.
            router.push(routes::filePicker, sampleArgument(routes::filePicker));
            while (router.isAnimating())
                co_await pause(50);
            PinPrompt::ask(router.currentPage(), texts);
            co_await pause(300);
            for (QDialog *dialog : window.findChildren<QDialog *>()) {
                if (!dialog->isVisible())
                    continue;
                dialog->grab().save(QStringLiteral("%1/%2-%3-pin.png").arg(outDir, language.left(2), theme));
                dialog->reject();
                ++written;
            }
            // Adding a device by its address, answered with the longest message.
            router.reset(routes::home);
            router.push(routes::devices);
            while (router.isAnimating())
                co_await pause(50);
            if (auto *devices = qobject_cast<DevicesPage *>(router.currentPage())) {
                devices->addByAddressButton()->click();
                co_await pause(300);
                if (AddDeviceDialog *add = devices->addDeviceDialog()) {
                    add->addressField()->setText(QStringLiteral("10.1"));
                    add->addButton()->click();
                    co_await pause(300);
                }
                if (saveDialog(window, QStringLiteral("%1/%2-%3-add-device.png").arg(outDir, language.left(2), theme)))
                    ++written;
            }
            // The settings page's sheets and its fingerprint dialog.
            router.reset(routes::home);
            router.push(routes::settings);
            while (router.isAnimating())
                co_await pause(50);
            if (auto *settingsPage = qobject_cast<SettingsPage *>(router.currentPage())) {
                const QStringList sheets{QStringLiteral("sheet-save-mode"), QStringLiteral("sheet-theme"),
                                         QStringLiteral("sheet-language")};
                for (const QString &name : sheets) {
                    // No lambda inside this coroutine (GCC 12): the three calls spelled out.
                    if (name == sheets[0])
                        settingsPage->chooseSaveMode();
                    else if (name == sheets[1])
                        settingsPage->chooseTheme();
                    else
                        settingsPage->chooseLanguage();
                    co_await pause(500);
                    window.grab().save(QStringLiteral("%1/%2-%3-%4.png").arg(outDir, language.left(2), theme, name));
                    ++written;
                    if (auto *sheet = window.findChild<BottomSheet *>())
                        sheet->done(BottomSheet::dismissed);
                    co_await pause(300);
                }
                settingsPage->showFingerprint();
                co_await pause(300);
                if (saveDialog(window, QStringLiteral("%1/%2-%3-fingerprint.png").arg(outDir, language.left(2), theme)))
                    ++written;
            }
            // The QR codes of a share of the picked files (one browser has opened it) and of
            // receiving from a browser.
            for (const ShareKind kind : {ShareKind::send, ShareKind::receive}) {
                TransferService &transfers = startup.registry().transferService();
                BrowserShares &shares = transfers.browserShares();
                QList<SharedFile> shared;
                for (const PickedFile &pick : samplePicks())
                    shared.append(SharedFile{pick.path, pick.name, pick.size});
                const std::optional<QString> token = shares.open(kind, kind == ShareKind::send ? shared : QList<SharedFile>());
                if (!token)
                    continue;
                if (kind == ShareKind::send)
                    shares.noteVisitor(*token, QStringLiteral("10.77.0.2"));
                RoundedDialog *dialog = openShareDialog(router.currentPage(), transfers, *token, kind);
                dialog->open();
                co_await pause(300);
                dialog->grab().save(QStringLiteral("%1/%2-%3-share-%4.png")
                                        .arg(outDir, language.left(2), theme,
                                             kind == ShareKind::send ? QStringLiteral("send") : QStringLiteral("receive")));
                ++written;
                shares.end(*token);
                co_await pause(100);
            }
            // The PIN asked again after the receiver refused it (the transfer page asks; shown here over the picker).
            PinPrompt::ask(router.currentPage(), texts,
                           texts.tr(QStringLiteral("pinTryAgain"), {{QStringLiteral("count"), QStringLiteral("2")}}));
            co_await pause(300);
            for (QDialog *dialog : window.findChildren<QDialog *>()) {
                if (!dialog->isVisible())
                    continue;
                dialog->grab().save(QStringLiteral("%1/%2-%3-pin-again.png").arg(outDir, language.left(2), theme));
                dialog->reject();
                ++written;
            }
            // An offer that arrives while the complete page is up waits in the banner.
            router.reset(routes::home);
            router.push(routes::complete, sampleArgument(routes::complete));
            while (router.isAnimating())
                co_await pause(50);
            ReceiveRequest waiting;
            waiting.sender.alias = QStringLiteral("Lin's Laptop");
            waiting.files = {FileInfo{}, FileInfo{}, FileInfo{}};
            Q_EMIT startup.registry().transferService().receiveRequestStream(waiting);
            co_await pause(200);
            window.grab().save(QStringLiteral("%1/%2-%3-offer-banner.png").arg(outDir, language.left(2), theme));
            ++written;
            shell->offerBanner()->declineButton()->click();
            router.reset(routes::home);
            co_await pause(300);
            TransientMessage::show(&window, receivingOffText(texts, Failure{FailureKind::cannotListen,
                                                                            QStringLiteral("port 53317 in use")}));
            co_await pause(400);
            window.grab().save(QStringLiteral("%1/%2-%3-message.png").arg(outDir, language.left(2), theme));
            ++written;
            co_await pause(4500); // let the message go before the next look
        }
    }
    std::printf("%d screenshots in %s\n", written, qPrintable(outDir));
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Built before the arguments are counted because QApplication removes the options it knows,
    // such as -platform, from argc and argv. What remains is the tool's own. The exit status is 2
    // for wrong usage, 1 for a failed run and 0 for success.
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: wispline-screenshots OUTDIR [WIDTHxHEIGHT]\n");
        return 2;
    }
    QSize size;
    if (argc == 3) {
        // For example, 1280x800 splits into 1280 and 800. Without this argument size stays invalid
        // and capture does not resize the window.
        const QStringList parts = QString::fromLocal8Bit(argv[2]).split(u'x');
        size = QSize(parts.value(0).toInt(), parts.value(1).toInt());
    }
    const QString outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(outDir);
    // Declared before the window, so it is destroyed after it: the window takes the shell down
    // while the registry the shell was built on still exists.
    StartupSequence startup;
    MainWindow window;
    // Starts the work from inside the event loop. The pauses need a running loop, and
    // QCoreApplication::exit has no effect before exec has started.
    QTimer::singleShot(0, &app, [&] {
        // The lambda captures nothing and takes parameters instead. Captures would live in the
        // lambda object, which is gone after the first suspension, whereas parameters are kept in
        // the coroutine frame. The references point to locals of main, which stay alive until exec
        // returns.
        [](const QString &dir, StartupSequence &s, MainWindow &w, QSize windowSize) -> QCoro::Task<> {
            // Stays 1 if capture throws before giving a status.
            int status = 1;
            try {
                status = co_await capture(dir, s, w, windowSize);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "screenshots failed: %s\n", e.what());
            }
            // Placed after the try block because co_await is not allowed in a catch handler, and
            // so that it runs after success and failure alike. It must finish before exit stops
            // the event loop it may wait on.
            co_await s.shutdown();
            QCoreApplication::exit(status);
        }(outDir, startup, window, size);
    });
    // Returns the status handed to QCoreApplication::exit above.
    return app.exec();
}
