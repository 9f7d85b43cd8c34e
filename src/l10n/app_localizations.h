#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <utility>

// A forward declaration is enough because of() only takes a pointer, which keeps the QObject
// header out of this one.
class QObject;

namespace wispline {

// Only named here. The class stores nothing but pointers to it, so its layout can change without
// touching the users of this header; the full type is needed only where entries are read.
struct LocalizationTable;

// The interface's texts for one locale. English for language "en", Chinese for every other
// language. Holds only the locale; the two tables are built once per process and shared.
class AppLocalizations {
public:
    // Ordered: a later entry sees text inserted by an earlier one.
    using Params = QList<std::pair<QString, QString>>;

    // Accepts any locale: a French one gets the Chinese texts, even though
    // AppLocalizationsDelegate::isSupported() answers false for it. Being explicit, it keeps a
    // bare QLocale from turning silently into a temporary where a function expects a const
    // AppLocalizations &.
    explicit AppLocalizations(const QLocale &locale);

    QLocale locale() const;

    // The text of `key` with "@name" replaced by each entry's value, entry by entry in order.
    // Unknown keys yield the key itself; unsupplied placeholders stay as written.
    QString tr(const QString &key, const Params &params = {}) const;
    // Whether `key` is in one of the tables.
    bool has(const QString &key) const;

    // The localisations of the nearest LocalizationScope among `position` and its parents.
    static const AppLocalizations *of(const QObject *position);

    // The shared keys of the table `locale` selects, in table order.
    static QStringList keys(const QLocale &locale);
    // The shell's own keys (below), kept apart from the shared list.
    static QStringList extraKeys(const QLocale &locale);
    // The keys read with tr() only (no accessors), kept apart from the interface's: the failure
    // texts of failure_texts, then wispline-cli's own.
    static QStringList cliKeys(const QLocale &locale);

    // One accessor per shared key, named as the key, in table order.
    QString appName() const;
    QString appSubtitle() const;
    QString receive() const;
    QString send() const;
    QString recentFiles() const;
    QString recentFilesSubtitle() const;
    QString emptyRecentFiles() const;
    QString scanDevices() const;
    QString recentDevices() const;
    QString emptyRecentDevices() const;
    QString emptyRecentDevicesSubtitle() const;
    QString myDevice() const;
    QString cancel() const;
    QString confirm() const;
    QString save() const;
    // `delete` is a C++ keyword, so its accessor carries a trailing underscore.
    QString delete_() const;
    QString close() const;
    QString back() const;
    QString retry() const;
    QString loading() const;
    QString error() const;
    QString success() const;
    QString scanning() const;
    QString noDevicesFound() const;
    QString noDevicesFoundSubtitle() const;
    QString devicesFound() const;
    QString searchFailed() const;
    QString deviceOffline() const;
    QString selectFile() const;
    QString selectFiles() const;
    QString emptyFileList() const;
    QString emptyFileListSubtitle() const;
    QString sendTo() const;
    QString filesSelected() const;
    QString removeFile() const;
    QString fileTypeImage() const;
    QString fileTypeVideo() const;
    QString fileTypeAudio() const;
    QString fileTypePdf() const;
    QString fileTypeArchive() const;
    QString fileTypeOther() const;
    QString selectFileFailed() const;
    QString needStoragePermission() const;
    QString targetDeviceNotSelected() const;
    QString sending() const;
    QString receiving() const;
    QString cancelTransfer() const;
    QString transferProgress() const;
    // format::remaining() reads this key through tr() and fills @time with a duration that is
    // already worded, units included. The text around the placeholder must therefore add no unit
    // of its own.
    QString remainingTime() const;
    QString preparing() const;
    QString transferCancelled() const;
    QString taskCompleted() const;
    QString taskFailed() const;
    // Also stands in for the time left: format::remaining() returns it when the seconds are
    // missing or negative.
    QString calculating() const;
    QString transferFailed() const;
    QString waitingForReceiver() const;
    QString waitingForReceiverSubtitle() const;
    // format::timeAgo() returns this for differences under one minute, and for negative ones,
    // where the given time lies ahead of now.
    QString justNow() const;
    QString unknownDevice() const;
    // Has a singular partner, filesCountOne, which format::countedKey() picks for a count of
    // exactly one; zero keeps this form.
    QString filesCount() const;
    QString errorWithDetail() const;
    // This key and the next two are filled by format::timeAgo(), which passes the number as
    // @count. Minutes run from 1 to 59. No singular form is looked up there, so the wording also
    // has to serve for a count of 1.
    QString minutesAgo() const;
    // Receives 1 to 23 as @count; from 24 hours on, the days text takes over.
    QString hoursAgo() const;
    // Receives 1 to 6 as @count; from seven days on, format::timeAgo() writes a date instead.
    QString daysAgo() const;
    QString receiveFile() const;
    QString wantsToSend() const;
    QString fileList() const;
    QString waitingForSender() const;
    QString totalFiles() const;
    QString pinCodeHint() const;
    QString pinCodeRequired() const;
    QString pinCodeInvalid() const;
    QString receiverPinNotice() const;
    QString enterReceiverPin() const;
    QString yourPin() const;
    QString needStoragePermissionForReceive() const;
    QString sendSuccess() const;
    QString sendFailed() const;
    QString receiveSuccess() const;
    QString receiveFailed() const;
    QString fileCount() const;
    QString totalSize() const;
    QString duration() const;
    QString avgSpeed() const;
    QString openFile() const;
    QString openFolder() const;
    QString backToHome() const;
    QString backToRetry() const;
    QString openFileDeveloping() const;
    QString openFolderDeveloping() const;
    QString developing() const;
    QString functionDeveloping() const;
    QString settings() const;
    QString deviceSection() const;
    QString transferSection() const;
    QString appearanceSection() const;
    QString aboutSection() const;
    QString deviceAlias() const;
    QString editAlias() const;
    QString inputAlias() const;
    QString fileSaveMode() const;
    QString classifyByType() const;
    QString classifyByTypeSubtitle() const;
    QString unifiedToDownload() const;
    QString unifiedToDownloadSubtitle() const;
    QString autoReceive() const;
    QString autoReceiveSubtitle() const;
    QString pinProtection() const;
    QString pinProtectionSubtitle() const;
    QString theme() const;
    QString followSystem() const;
    QString light() const;
    QString dark() const;
    QString language() const;
    QString version() const;
    QString privacyPolicy() const;
    QString privacyPolicyTitle() const;
    QString privacyPolicyOpenBrowser() const;
    QString showInFolder() const;
    QString showInFolderFailed() const;
    QString openFileFailed() const;
    QString confirmExitTitle() const;
    QString confirmExitContent() const;
    QString confirmExit() const;
    QString traySection() const;
    QString closeToTray() const;
    QString closeToTraySubtitle() const;
    QString minimizeToTray() const;
    QString minimizeToTraySubtitle() const;
    QString privacyPolicyOpenFailed() const;
    QString deleteRecord() const;
    QString deleteRecordConfirm() const;
    QString deleteRecordConfirmSubtitle() const;
    QString deleteItem() const;
    QString receivedFiles() const;
    QString noReceivedFiles() const;
    QString noReceivedFilesSubtitle() const;
    QString settingsSaved() const;
    QString updateAvailableTitle() const;
    QString forceUpdateContent() const;
    QString optionalUpdateContent() const;
    QString updateNow() const;
    QString updateLater() const;
    QString updateOpenFailed() const;
    QString exitApp() const;
    QString goToAppStore() const;

    // The shell's own texts.
    QString confirmExitTransferContent() const;
    QString incomingOfferMessage() const;
    QString pageNotFound() const;
    QString pageComingSoon() const;
    QString receiveServerUnavailable() const;
    QString receivingOffPortHint() const;
    QString receivingOffRestartHint() const;
    QString receivingOff() const;
    QString receivingOffAdvice() const;
    QString pinTryAgain() const;
    QString receiverDidNotAnswer() const;
    QString offerWithdrawnBySender() const;
    QString viewOffer() const;
    QString declineOffer() const;
    QString pinStateOn() const;
    QString pinStateOff() const;
    QString pinDialogMessage() const;
    QString pinTurnOn() const;
    QString pinTurnOff() const;
    QString pinLengthInvalid() const;
    // The devices and received files pages.
    QString refresh() const;
    QString addByAddress() const;
    QString addByAddressTitle() const;
    QString addByAddressMessage() const;
    QString ipAddress() const;
    QString portOptional() const;
    QString addDevice() const;
    QString addByAddressChecking() const;
    QString addByAddressInvalid() const;
    QString addByAddressNoAnswer() const;
    QString addByAddressRefused() const;
    QString addByAddressNotThisApp() const;
    QString addByAddressMismatch() const;
    QString addByAddressAdded() const;
    QString noDevicesFoundCheck() const;
    QString receivedFileMissing() const;
    QString receivedFileDescription() const;
    QString deleteRecordOf() const;
    QString deviceItemDescription() const;
    QString deviceStatusOnline() const;
    QString deviceStatusOffline() const;
    QString removeFileNamed() const;
    QString dropFilesHint() const;
    QString notEnoughSpace() const;
    QString offerWithdrawn() const;
    QString moreFiles() const;
    QString senderCancelled() const;
    QString senderStoppedResponding() const;
    QString privacyPolicyNoAddress() const;
    QString pinNoticeForReceiver() const;
    QString thisDeviceAddress() const;
    QString thisDeviceFingerprint() const;
    QString showFingerprint() const;
    QString fingerprintDialogMessage() const;
    QString notKnownYet() const;
    QString keepInterrupted() const;
    QString keepInterruptedSubtitle() const;
    QString deviceFingerprintTip() const;
    QString savedFiles() const;
    QString openFileNamed() const;
    QString showFileInFolder() const;
    QString durationSeconds() const;
    QString durationMinutes() const;
    QString durationHours() const;
    QString devicesFoundOne() const;
    QString filesCountOne() const;
    QString filesSelectedOne() const;
    QString recentFilesSubtitleOne() const;
    QString totalFilesOne() const;
    QString incomingOfferMessageOne() const;
    QString allFiles() const;
    QString commonFileKinds() const;
    QString receiveFromBrowser() const;
    QString shareByLink() const;
    QString shareScanHint() const;
    QString shareCertificateNote() const;
    QString shareQrCode() const;
    QString shareAddress() const;
    QString copyShareAddress() const;
    QString copyShareAddressName() const;
    QString shareAddressCopied() const;
    QString shareVisitors() const;
    QString shareNoVisitors() const;
    QString stopSharing() const;
    QString hideShare() const;
    QString shareUnavailable() const;
    QString browserSender() const;
    QString selectFolder() const;
    QString folderSummary() const;
    QString folderSummaryOne() const;
    QString folderRowDescription() const;
    QString folderNotAdded() const;
    QString linksSkipped() const;
    QString linksSkippedOne() const;
    // A chosen or dropped folder still being read, its row still to come (@name).
    QString readingFolder() const;
    QString resumeSend() const;
    QString resumeSendDescription() const;
    QString receivedFolderMissing() const;
    QString folderFileCount() const;
    QString folderFileCountOne() const;

private:
    // Takes a key and no parameters, and is private, so code outside reads by key through tr().
    QString text(const QString &key) const;

    // Kept next to the table pointers because they cannot stand in for it: many locales share the
    // same texts.
    QLocale m_locale;
    // Points into the tables shared by the whole process, so the object does not own it and must
    // not delete it. Copying an AppLocalizations copies just the pointers, which lets
    // AppLocalizationsDelegate::load() return one by value cheaply.
    const LocalizationTable *m_table;
    // Separate from m_table so that the shell's keys stay out of the list keys() returns.
    const LocalizationTable *m_extraTable;
    // Holds the texts for the command line, which are reached by key alone.
    const LocalizationTable *m_cliTable;
};

} // namespace wispline
