// The interface texts: both languages carry the same keys, every quoted text is exact, placeholders
// are replaced in order, and the toolkit's own controls follow the language.
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <memory>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/localization_scope.h"
#include "core/config/deployment_config.h"
#include "l10n/privacy_policy_url.h"
#include "l10n/toolkit_translations.h"

using namespace wispline;
using namespace Qt::StringLiterals;

using Params = AppLocalizations::Params;
// Params goes into a test data table as the "params" column of tr_data, and Qt Test stores column
// values by meta type. The macro has to stand at global scope, before the class that uses the
// type, which is why it comes ahead of the anonymous namespace.
Q_DECLARE_METATYPE(Params)

namespace {

// Both locales name a territory as well as a language. The territory matters where a whole locale
// is compared, as in tableChoice and delegate, and for the Chinese one it also decides the toolkit
// file expected in toolkitControlsFollowTheLanguage, whose name ends in zh_CN.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale chinese(QLocale::Chinese, QLocale::China);

using Accessor = QString (AppLocalizations::*)() const;

// Every shared key with the accessor that must read it.
const QList<std::pair<QString, Accessor>> &sharedAccessors()
{
    // The order here is part of the test: tablesHoldTheSameKeysInTheSameOrder compares these names
    // one by one with AppLocalizations::keys. A new shared key therefore goes in at the same
    // position as in the text tables, and the fixed count in that test changes with it. The key
    // "delete" pairs with delete_, since delete is a reserved word in C++.
    static const QList<std::pair<QString, Accessor>> accessors{
        {u"appName"_s, &AppLocalizations::appName},
        {u"appSubtitle"_s, &AppLocalizations::appSubtitle},
        {u"receive"_s, &AppLocalizations::receive},
        {u"send"_s, &AppLocalizations::send},
        {u"recentFiles"_s, &AppLocalizations::recentFiles},
        {u"recentFilesSubtitle"_s, &AppLocalizations::recentFilesSubtitle},
        {u"emptyRecentFiles"_s, &AppLocalizations::emptyRecentFiles},
        {u"scanDevices"_s, &AppLocalizations::scanDevices},
        {u"recentDevices"_s, &AppLocalizations::recentDevices},
        {u"emptyRecentDevices"_s, &AppLocalizations::emptyRecentDevices},
        {u"emptyRecentDevicesSubtitle"_s, &AppLocalizations::emptyRecentDevicesSubtitle},
        {u"myDevice"_s, &AppLocalizations::myDevice},
        {u"cancel"_s, &AppLocalizations::cancel},
        {u"confirm"_s, &AppLocalizations::confirm},
        {u"save"_s, &AppLocalizations::save},
        {u"delete"_s, &AppLocalizations::delete_},
        {u"close"_s, &AppLocalizations::close},
        {u"back"_s, &AppLocalizations::back},
        {u"retry"_s, &AppLocalizations::retry},
        {u"loading"_s, &AppLocalizations::loading},
        {u"error"_s, &AppLocalizations::error},
        {u"success"_s, &AppLocalizations::success},
        {u"scanning"_s, &AppLocalizations::scanning},
        {u"noDevicesFound"_s, &AppLocalizations::noDevicesFound},
        {u"noDevicesFoundSubtitle"_s, &AppLocalizations::noDevicesFoundSubtitle},
        {u"devicesFound"_s, &AppLocalizations::devicesFound},
        {u"searchFailed"_s, &AppLocalizations::searchFailed},
        {u"deviceOffline"_s, &AppLocalizations::deviceOffline},
        {u"selectFile"_s, &AppLocalizations::selectFile},
        {u"selectFiles"_s, &AppLocalizations::selectFiles},
        {u"emptyFileList"_s, &AppLocalizations::emptyFileList},
        {u"emptyFileListSubtitle"_s, &AppLocalizations::emptyFileListSubtitle},
        {u"sendTo"_s, &AppLocalizations::sendTo},
        {u"filesSelected"_s, &AppLocalizations::filesSelected},
        {u"removeFile"_s, &AppLocalizations::removeFile},
        {u"fileTypeImage"_s, &AppLocalizations::fileTypeImage},
        {u"fileTypeVideo"_s, &AppLocalizations::fileTypeVideo},
        {u"fileTypeAudio"_s, &AppLocalizations::fileTypeAudio},
        {u"fileTypePdf"_s, &AppLocalizations::fileTypePdf},
        {u"fileTypeArchive"_s, &AppLocalizations::fileTypeArchive},
        {u"fileTypeOther"_s, &AppLocalizations::fileTypeOther},
        {u"selectFileFailed"_s, &AppLocalizations::selectFileFailed},
        {u"needStoragePermission"_s, &AppLocalizations::needStoragePermission},
        {u"targetDeviceNotSelected"_s, &AppLocalizations::targetDeviceNotSelected},
        {u"sending"_s, &AppLocalizations::sending},
        {u"receiving"_s, &AppLocalizations::receiving},
        {u"cancelTransfer"_s, &AppLocalizations::cancelTransfer},
        {u"transferProgress"_s, &AppLocalizations::transferProgress},
        {u"remainingTime"_s, &AppLocalizations::remainingTime},
        {u"preparing"_s, &AppLocalizations::preparing},
        {u"transferCancelled"_s, &AppLocalizations::transferCancelled},
        {u"taskCompleted"_s, &AppLocalizations::taskCompleted},
        {u"taskFailed"_s, &AppLocalizations::taskFailed},
        {u"calculating"_s, &AppLocalizations::calculating},
        {u"transferFailed"_s, &AppLocalizations::transferFailed},
        {u"waitingForReceiver"_s, &AppLocalizations::waitingForReceiver},
        {u"waitingForReceiverSubtitle"_s, &AppLocalizations::waitingForReceiverSubtitle},
        {u"justNow"_s, &AppLocalizations::justNow},
        {u"unknownDevice"_s, &AppLocalizations::unknownDevice},
        {u"filesCount"_s, &AppLocalizations::filesCount},
        {u"errorWithDetail"_s, &AppLocalizations::errorWithDetail},
        {u"minutesAgo"_s, &AppLocalizations::minutesAgo},
        {u"hoursAgo"_s, &AppLocalizations::hoursAgo},
        {u"daysAgo"_s, &AppLocalizations::daysAgo},
        {u"receiveFile"_s, &AppLocalizations::receiveFile},
        {u"wantsToSend"_s, &AppLocalizations::wantsToSend},
        {u"fileList"_s, &AppLocalizations::fileList},
        {u"waitingForSender"_s, &AppLocalizations::waitingForSender},
        {u"totalFiles"_s, &AppLocalizations::totalFiles},
        {u"pinCodeHint"_s, &AppLocalizations::pinCodeHint},
        {u"pinCodeRequired"_s, &AppLocalizations::pinCodeRequired},
        {u"pinCodeInvalid"_s, &AppLocalizations::pinCodeInvalid},
        {u"receiverPinNotice"_s, &AppLocalizations::receiverPinNotice},
        {u"enterReceiverPin"_s, &AppLocalizations::enterReceiverPin},
        {u"yourPin"_s, &AppLocalizations::yourPin},
        {u"needStoragePermissionForReceive"_s, &AppLocalizations::needStoragePermissionForReceive},
        {u"sendSuccess"_s, &AppLocalizations::sendSuccess},
        {u"sendFailed"_s, &AppLocalizations::sendFailed},
        {u"receiveSuccess"_s, &AppLocalizations::receiveSuccess},
        {u"receiveFailed"_s, &AppLocalizations::receiveFailed},
        {u"fileCount"_s, &AppLocalizations::fileCount},
        {u"totalSize"_s, &AppLocalizations::totalSize},
        {u"duration"_s, &AppLocalizations::duration},
        {u"avgSpeed"_s, &AppLocalizations::avgSpeed},
        {u"openFile"_s, &AppLocalizations::openFile},
        {u"openFolder"_s, &AppLocalizations::openFolder},
        {u"backToHome"_s, &AppLocalizations::backToHome},
        {u"backToRetry"_s, &AppLocalizations::backToRetry},
        {u"openFileDeveloping"_s, &AppLocalizations::openFileDeveloping},
        {u"openFolderDeveloping"_s, &AppLocalizations::openFolderDeveloping},
        {u"developing"_s, &AppLocalizations::developing},
        {u"functionDeveloping"_s, &AppLocalizations::functionDeveloping},
        {u"settings"_s, &AppLocalizations::settings},
        {u"deviceSection"_s, &AppLocalizations::deviceSection},
        {u"transferSection"_s, &AppLocalizations::transferSection},
        {u"appearanceSection"_s, &AppLocalizations::appearanceSection},
        {u"aboutSection"_s, &AppLocalizations::aboutSection},
        {u"deviceAlias"_s, &AppLocalizations::deviceAlias},
        {u"editAlias"_s, &AppLocalizations::editAlias},
        {u"inputAlias"_s, &AppLocalizations::inputAlias},
        {u"fileSaveMode"_s, &AppLocalizations::fileSaveMode},
        {u"classifyByType"_s, &AppLocalizations::classifyByType},
        {u"classifyByTypeSubtitle"_s, &AppLocalizations::classifyByTypeSubtitle},
        {u"unifiedToDownload"_s, &AppLocalizations::unifiedToDownload},
        {u"unifiedToDownloadSubtitle"_s, &AppLocalizations::unifiedToDownloadSubtitle},
        {u"autoReceive"_s, &AppLocalizations::autoReceive},
        {u"autoReceiveSubtitle"_s, &AppLocalizations::autoReceiveSubtitle},
        {u"pinProtection"_s, &AppLocalizations::pinProtection},
        {u"pinProtectionSubtitle"_s, &AppLocalizations::pinProtectionSubtitle},
        {u"theme"_s, &AppLocalizations::theme},
        {u"followSystem"_s, &AppLocalizations::followSystem},
        {u"light"_s, &AppLocalizations::light},
        {u"dark"_s, &AppLocalizations::dark},
        {u"language"_s, &AppLocalizations::language},
        {u"version"_s, &AppLocalizations::version},
        {u"privacyPolicy"_s, &AppLocalizations::privacyPolicy},
        {u"privacyPolicyTitle"_s, &AppLocalizations::privacyPolicyTitle},
        {u"privacyPolicyOpenBrowser"_s, &AppLocalizations::privacyPolicyOpenBrowser},
        {u"showInFolder"_s, &AppLocalizations::showInFolder},
        {u"showInFolderFailed"_s, &AppLocalizations::showInFolderFailed},
        {u"openFileFailed"_s, &AppLocalizations::openFileFailed},
        {u"confirmExitTitle"_s, &AppLocalizations::confirmExitTitle},
        {u"confirmExitContent"_s, &AppLocalizations::confirmExitContent},
        {u"confirmExit"_s, &AppLocalizations::confirmExit},
        {u"traySection"_s, &AppLocalizations::traySection},
        {u"closeToTray"_s, &AppLocalizations::closeToTray},
        {u"closeToTraySubtitle"_s, &AppLocalizations::closeToTraySubtitle},
        {u"minimizeToTray"_s, &AppLocalizations::minimizeToTray},
        {u"minimizeToTraySubtitle"_s, &AppLocalizations::minimizeToTraySubtitle},
        {u"privacyPolicyOpenFailed"_s, &AppLocalizations::privacyPolicyOpenFailed},
        {u"deleteRecord"_s, &AppLocalizations::deleteRecord},
        {u"deleteRecordConfirm"_s, &AppLocalizations::deleteRecordConfirm},
        {u"deleteRecordConfirmSubtitle"_s, &AppLocalizations::deleteRecordConfirmSubtitle},
        {u"deleteItem"_s, &AppLocalizations::deleteItem},
        {u"receivedFiles"_s, &AppLocalizations::receivedFiles},
        {u"noReceivedFiles"_s, &AppLocalizations::noReceivedFiles},
        {u"noReceivedFilesSubtitle"_s, &AppLocalizations::noReceivedFilesSubtitle},
        {u"settingsSaved"_s, &AppLocalizations::settingsSaved},
        {u"updateAvailableTitle"_s, &AppLocalizations::updateAvailableTitle},
        {u"forceUpdateContent"_s, &AppLocalizations::forceUpdateContent},
        {u"optionalUpdateContent"_s, &AppLocalizations::optionalUpdateContent},
        {u"updateNow"_s, &AppLocalizations::updateNow},
        {u"updateLater"_s, &AppLocalizations::updateLater},
        {u"updateOpenFailed"_s, &AppLocalizations::updateOpenFailed},
        {u"exitApp"_s, &AppLocalizations::exitApp},
        {u"goToAppStore"_s, &AppLocalizations::goToAppStore},
    };
    // The list is a function-local static, built on the first call and kept until the program
    // ends, so the returned reference stays valid for callers that hold on to it.
    return accessors;
}

const QList<std::pair<QString, Accessor>> &extraAccessors()
{
    static const QList<std::pair<QString, Accessor>> accessors{
        {u"confirmExitTransferContent"_s, &AppLocalizations::confirmExitTransferContent},
        {u"incomingOfferMessage"_s, &AppLocalizations::incomingOfferMessage},
        {u"pageNotFound"_s, &AppLocalizations::pageNotFound},
        {u"pageComingSoon"_s, &AppLocalizations::pageComingSoon},
        {u"receiveServerUnavailable"_s, &AppLocalizations::receiveServerUnavailable},
        {u"receivingOffPortHint"_s, &AppLocalizations::receivingOffPortHint},
        {u"receivingOffRestartHint"_s, &AppLocalizations::receivingOffRestartHint},
        {u"receivingOff"_s, &AppLocalizations::receivingOff},
        {u"receivingOffAdvice"_s, &AppLocalizations::receivingOffAdvice},
        {u"pinTryAgain"_s, &AppLocalizations::pinTryAgain},
        {u"receiverDidNotAnswer"_s, &AppLocalizations::receiverDidNotAnswer},
        {u"offerWithdrawnBySender"_s, &AppLocalizations::offerWithdrawnBySender},
        {u"viewOffer"_s, &AppLocalizations::viewOffer},
        {u"declineOffer"_s, &AppLocalizations::declineOffer},
        {u"pinStateOn"_s, &AppLocalizations::pinStateOn},
        {u"pinStateOff"_s, &AppLocalizations::pinStateOff},
        {u"pinDialogMessage"_s, &AppLocalizations::pinDialogMessage},
        {u"pinTurnOn"_s, &AppLocalizations::pinTurnOn},
        {u"pinTurnOff"_s, &AppLocalizations::pinTurnOff},
        {u"pinLengthInvalid"_s, &AppLocalizations::pinLengthInvalid},
        {u"refresh"_s, &AppLocalizations::refresh},
        {u"addByAddress"_s, &AppLocalizations::addByAddress},
        {u"addByAddressTitle"_s, &AppLocalizations::addByAddressTitle},
        {u"addByAddressMessage"_s, &AppLocalizations::addByAddressMessage},
        {u"ipAddress"_s, &AppLocalizations::ipAddress},
        {u"portOptional"_s, &AppLocalizations::portOptional},
        {u"addDevice"_s, &AppLocalizations::addDevice},
        {u"addByAddressChecking"_s, &AppLocalizations::addByAddressChecking},
        {u"addByAddressInvalid"_s, &AppLocalizations::addByAddressInvalid},
        {u"addByAddressNoAnswer"_s, &AppLocalizations::addByAddressNoAnswer},
        {u"addByAddressRefused"_s, &AppLocalizations::addByAddressRefused},
        {u"addByAddressNotThisApp"_s, &AppLocalizations::addByAddressNotThisApp},
        {u"addByAddressMismatch"_s, &AppLocalizations::addByAddressMismatch},
        {u"addByAddressAdded"_s, &AppLocalizations::addByAddressAdded},
        {u"noDevicesFoundCheck"_s, &AppLocalizations::noDevicesFoundCheck},
        {u"receivedFileMissing"_s, &AppLocalizations::receivedFileMissing},
        {u"receivedFileDescription"_s, &AppLocalizations::receivedFileDescription},
        {u"deleteRecordOf"_s, &AppLocalizations::deleteRecordOf},
        {u"deviceItemDescription"_s, &AppLocalizations::deviceItemDescription},
        {u"deviceStatusOnline"_s, &AppLocalizations::deviceStatusOnline},
        {u"deviceStatusOffline"_s, &AppLocalizations::deviceStatusOffline},
        {u"removeFileNamed"_s, &AppLocalizations::removeFileNamed},
        {u"dropFilesHint"_s, &AppLocalizations::dropFilesHint},
        {u"notEnoughSpace"_s, &AppLocalizations::notEnoughSpace},
        {u"offerWithdrawn"_s, &AppLocalizations::offerWithdrawn},
        {u"moreFiles"_s, &AppLocalizations::moreFiles},
        {u"senderCancelled"_s, &AppLocalizations::senderCancelled},
        {u"senderStoppedResponding"_s, &AppLocalizations::senderStoppedResponding},
        {u"privacyPolicyNoAddress"_s, &AppLocalizations::privacyPolicyNoAddress},
        {u"pinNoticeForReceiver"_s, &AppLocalizations::pinNoticeForReceiver},
        {u"thisDeviceAddress"_s, &AppLocalizations::thisDeviceAddress},
        {u"thisDeviceFingerprint"_s, &AppLocalizations::thisDeviceFingerprint},
        {u"showFingerprint"_s, &AppLocalizations::showFingerprint},
        {u"fingerprintDialogMessage"_s, &AppLocalizations::fingerprintDialogMessage},
        {u"notKnownYet"_s, &AppLocalizations::notKnownYet},
        {u"keepInterrupted"_s, &AppLocalizations::keepInterrupted},
        {u"keepInterruptedSubtitle"_s, &AppLocalizations::keepInterruptedSubtitle},
        {u"deviceFingerprintTip"_s, &AppLocalizations::deviceFingerprintTip},
        {u"savedFiles"_s, &AppLocalizations::savedFiles},
        {u"openFileNamed"_s, &AppLocalizations::openFileNamed},
        {u"showFileInFolder"_s, &AppLocalizations::showFileInFolder},
        {u"durationSeconds"_s, &AppLocalizations::durationSeconds},
        {u"durationMinutes"_s, &AppLocalizations::durationMinutes},
        {u"durationHours"_s, &AppLocalizations::durationHours},
        {u"devicesFoundOne"_s, &AppLocalizations::devicesFoundOne},
        {u"filesCountOne"_s, &AppLocalizations::filesCountOne},
        {u"filesSelectedOne"_s, &AppLocalizations::filesSelectedOne},
        {u"recentFilesSubtitleOne"_s, &AppLocalizations::recentFilesSubtitleOne},
        {u"totalFilesOne"_s, &AppLocalizations::totalFilesOne},
        {u"incomingOfferMessageOne"_s, &AppLocalizations::incomingOfferMessageOne},
        {u"allFiles"_s, &AppLocalizations::allFiles},
        {u"commonFileKinds"_s, &AppLocalizations::commonFileKinds},
        {u"receiveFromBrowser"_s, &AppLocalizations::receiveFromBrowser},
        {u"shareByLink"_s, &AppLocalizations::shareByLink},
        {u"shareScanHint"_s, &AppLocalizations::shareScanHint},
        {u"shareCertificateNote"_s, &AppLocalizations::shareCertificateNote},
        {u"shareQrCode"_s, &AppLocalizations::shareQrCode},
        {u"shareAddress"_s, &AppLocalizations::shareAddress},
        {u"copyShareAddress"_s, &AppLocalizations::copyShareAddress},
        {u"copyShareAddressName"_s, &AppLocalizations::copyShareAddressName},
        {u"shareAddressCopied"_s, &AppLocalizations::shareAddressCopied},
        {u"shareVisitors"_s, &AppLocalizations::shareVisitors},
        {u"shareNoVisitors"_s, &AppLocalizations::shareNoVisitors},
        {u"stopSharing"_s, &AppLocalizations::stopSharing},
        {u"hideShare"_s, &AppLocalizations::hideShare},
        {u"shareUnavailable"_s, &AppLocalizations::shareUnavailable},
        {u"browserSender"_s, &AppLocalizations::browserSender},
        {u"selectFolder"_s, &AppLocalizations::selectFolder},
        {u"folderSummary"_s, &AppLocalizations::folderSummary},
        {u"folderSummaryOne"_s, &AppLocalizations::folderSummaryOne},
        {u"folderRowDescription"_s, &AppLocalizations::folderRowDescription},
        {u"folderNotAdded"_s, &AppLocalizations::folderNotAdded},
        {u"linksSkipped"_s, &AppLocalizations::linksSkipped},
        {u"linksSkippedOne"_s, &AppLocalizations::linksSkippedOne},
        {u"readingFolder"_s, &AppLocalizations::readingFolder},
        {u"resumeSend"_s, &AppLocalizations::resumeSend},
        {u"resumeSendDescription"_s, &AppLocalizations::resumeSendDescription},
        {u"receivedFolderMissing"_s, &AppLocalizations::receivedFolderMissing},
        {u"folderFileCount"_s, &AppLocalizations::folderFileCount},
        {u"folderFileCountOne"_s, &AppLocalizations::folderFileCountOne},
    };
    return accessors;
}

// Looks a key up by a linear search, first through the shared list and then through the extra one,
// and returns the first match. A key present in both lists would yield the shared accessor, which
// is one reason the two sets are tested to be disjoint. Command line keys have no entry in either
// list and give nullptr.
Accessor accessorOf(const QString &key)
{
    // The braced list holds copies of the two QLists. Those are implicitly shared, so this costs a
    // reference count and not a copy of the entries. The accessor is returned by value and does
    // not depend on these copies.
    for (const auto &list : {sharedAccessors(), extraAccessors()}) {
        for (const auto &[name, accessor] : list) {
            if (name == key)
                return accessor;
        }
    }
    // Reached for a key that neither list names. Calling through a null member pointer is
    // undefined behaviour, so a caller has to test the result first, as quotedTexts does.
    return nullptr;
}

// Keeps the order of the entries and any repeated names. Comparing the result with a table's key
// list thus detects a moved or doubled entry as well as an absent one.
QStringList keysOf(const QList<std::pair<QString, Accessor>> &accessors)
{
    QStringList keys;
    for (const auto &entry : accessors)
        keys.append(entry.first);
    return keys;
}

// Collects the placeholders of a text as a set, so their order and how often they occur do not
// count. "@count files, total size @size" gives {@count, @size}, and a translation may place the
// two the other way round and still match.
QSet<QString> placeholdersIn(const QString &text)
{
    // A name is a run of ASCII letters after the @, so it ends at the first other character. In
    // "@minutes分@seconds秒" the Chinese characters end both names without a space, and the result
    // is {@minutes, @seconds}.
    static const QRegularExpression placeholder(u"@[A-Za-z]+"_s);
    QSet<QString> found;
    // captured() without an argument is the whole match, so the names in the set keep their
    // leading @.
    for (const auto &match : placeholder.globalMatch(text))
        found.insert(match.captured());
    return found;
}

// A localization scope that is a plain QObject, so that ofFindsTheNearestScope can build parent
// chains without windows. AppLocalizations::of has to recognise it through its LocalizationScope
// base while walking from object to parent.
class Scope final : public QObject, public LocalizationScope {
public:
    // The parent places this scope inside another one. Without a parent it is the root of its own
    // tree.
    explicit Scope(const QLocale &locale, QObject *parent = nullptr)
        : QObject(parent)
        , m_localizations(locale)
    {
    }
    // Returns a reference to the member and not a copy. The lookup test relies on this: it
    // compares addresses to tell which scope was found, and two calls on one scope have to give
    // the same address.
    const AppLocalizations &localizations() const override { return m_localizations; }

private:
    AppLocalizations m_localizations;
};

// The widget counterpart of Scope. ofThroughWidgets uses it as a window, to show that the lookup
// also works up a tree of widgets.
class ScopeWidget final : public QWidget, public LocalizationScope {
public:
    // Takes no parent, so the widget is a top-level one and the end of the chain that a lookup
    // climbs.
    explicit ScopeWidget(const QLocale &locale)
        : m_localizations(locale)
    {
    }
    const AppLocalizations &localizations() const override { return m_localizations; }

private:
    AppLocalizations m_localizations;
};

// Reads the label that Qt itself gives a standard button. A new box is made on each call, so the
// label is looked up with the translators installed at that moment, and a test can call this
// before and after a language change. The box is not shown, but as a widget it needs the
// application object that QTEST_MAIN creates.
QString cancelButtonText()
{
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    // The box was created with the Cancel button, so button() finds it. The box owns the button,
    // and the text is returned by value before both are destroyed.
    return box.button(QDialogButtonBox::Cancel)->text();
}

} // namespace

class TestAppLocalizations final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The address is a deployment setting; the texts read it once, before any table is built.
        DeploymentConfig config;
        // privacyPolicyFailureNamesTheAddress repeats this value as a literal, so the two have to
        // be changed together.
        config.privacyPolicyUrl = u"https://policy.example/privacypolicy.html"_s;
        DeploymentConfig::setProcess(config);
    }

    // Chains its comparisons so that one ordered list becomes the reference: Chinese keys equal
    // English keys, and English keys equal the accessor list above. A key that is added, dropped
    // or moved in one place alone breaks one of the links.
    void tablesHoldTheSameKeysInTheSameOrder()
    {
        const QStringList en = AppLocalizations::keys(english);
        const QStringList zh = AppLocalizations::keys(chinese);
        // The count is written out so that adding or removing a shared key needs a deliberate edit
        // here, even when both tables and the accessor list were changed together. It equals the
        // number of entries in sharedAccessors.
        QCOMPARE(en.size(), 146);
        QCOMPARE(zh, en);
        // A set drops repeats, so its size equals the list's size only when no key occurs twice.
        // One doubled key among 146 would leave 145.
        QCOMPARE(QSet<QString>(en.cbegin(), en.cend()).size(), en.size());
        // The key order of the shared list, checked through the accessor table written in that order.
        QCOMPARE(en, keysOf(sharedAccessors()));

        // The extra keys get the same comparisons, both languages and then the accessor list, but
        // no fixed count.
        const QStringList extraEn = AppLocalizations::extraKeys(english);
        QCOMPARE(AppLocalizations::extraKeys(chinese), extraEn);
        QCOMPARE(extraEn, keysOf(extraAccessors()));
        // A key in both groups would be ambiguous: accessorOf would return the shared accessor and
        // the extra one would go untested in quotedTexts. The failure message names the key.
        for (const QString &key : extraEn)
            QVERIFY2(!en.contains(key), qPrintable(key));
    }

    // A typo in an accessor's key would make it echo the key or read a neighbour's text.
    void everyAccessorReadsItsOwnKey_data()
    {
        // One row per language. The loop over the accessors is in the test itself, so a failure
        // stops that language's run at the first bad key and the other language is still checked.
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("English") << english;
        QTest::newRow("Chinese") << chinese;
    }
    // Calls the accessors of both lists through their member pointers and compares each text with
    // what tr gives for the key beside it. This also catches a wrong pairing in the lists above,
    // unless the two keys happen to share a text.
    void everyAccessorReadsItsOwnKey()
    {
        QFETCH(QLocale, locale);
        const AppLocalizations l10n(locale);
        for (const auto &list : {sharedAccessors(), extraAccessors()}) {
            for (const auto &[key, accessor] : list) {
                // The parentheses around l10n.*accessor are required, because a function call
                // binds more tightly than the .* operator.
                const QString text = (l10n.*accessor)();
                QCOMPARE(text, l10n.tr(key));
                // tr returns an unknown key unchanged, as the "unknown key" row of tr_data shows.
                // If a key were absent from the table, the accessor and tr would both echo it and
                // the comparison above would pass, so this check is what detects the absence. It
                // is case-sensitive: "Send" for the key "send" is accepted.
                QVERIFY2(text != key, qPrintable(key));
            }
        }
    }

    // The CLI's texts: the same keys in both languages, apart from the interface's, and every
    // placeholder in both (a missing one would print "@name" to the user).
    void cliTextsInBothLanguages()
    {
        // These keys have no accessors in the lists above, so their texts are read through tr.
        const QStringList cli = AppLocalizations::cliKeys(english);
        // Without this check an empty key list would let the loop below run zero times and the
        // test pass having compared nothing.
        QVERIFY(!cli.isEmpty());
        QCOMPARE(AppLocalizations::cliKeys(chinese), cli);
        // The keys of both interface groups together. The English lists are enough here, because
        // the key test holds the Chinese ones equal to them.
        const QStringList others = AppLocalizations::keys(english) + AppLocalizations::extraKeys(english);
        const AppLocalizations en(english);
        const AppLocalizations zh(chinese);
        for (const QString &key : cli) {
            QVERIFY2(!others.contains(key), qPrintable(key));
            // An echoed key means the table has no text for it, so both languages are tested
            // separately from the comparison of the key lists.
            QVERIFY2(en.tr(key) != key && zh.tr(key) != key, qPrintable(key));
            QVERIFY2(placeholdersIn(en.tr(key)) == placeholdersIn(zh.tr(key)), qPrintable(key));
        }
    }

    // The same placeholder comparison as for the command line texts, applied to the interface
    // texts. A name misspelt in one language would not be filled in by the value given for it,
    // since tr leaves an unsupplied placeholder standing.
    void placeholdersOccurInBothLanguages()
    {
        const AppLocalizations en(english);
        const AppLocalizations zh(chinese);
        // Shared and extra keys are joined so that one loop covers both groups.
        QStringList keys = AppLocalizations::keys(english) + AppLocalizations::extraKeys(english);
        // Compares sets, so only the names have to agree. "@count recent files" and "最近接收 @count
        // 个文件" match although the number stands at a different place.
        for (const QString &key : keys)
            QVERIFY2(placeholdersIn(en.tr(key)) == placeholdersIn(zh.tr(key)), qPrintable(key));
    }

    // Copied from the screens' text tables; any drift from them is a visible mistake.
    void quotedTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("englishText");
        QTest::addColumn<QString>("chineseText");
        const auto row = [](const QString &key, const QString &en, const QString &zh) {
            QTest::newRow(qPrintable(key)) << key << en << zh;
        };
        row(u"appName"_s, u"Wispline"_s, u"羽渡"_s);
        row(u"appSubtitle"_s, u"Local File Transfer"_s, u"局域网文件传输"_s);
        row(u"receive"_s, u"Receive"_s, u"接收"_s);
        row(u"send"_s, u"Send"_s, u"发送"_s);
        row(u"recentFiles"_s, u"Received Files"_s, u"已接收文件"_s);
        row(u"recentFilesSubtitle"_s, u"@count recent files"_s, u"最近接收 @count 个文件"_s);
        row(u"emptyRecentFiles"_s, u"No received files yet"_s, u"暂无已接收文件"_s);
        row(u"scanDevices"_s, u"Scan"_s, u"扫描"_s);
        row(u"recentDevices"_s, u"Recent Devices"_s, u"最近连接"_s);
        row(u"emptyRecentDevicesSubtitle"_s, u"Click Scan to look for nearby devices"_s, u"点击扫描发现附近设备"_s);
        row(u"cancel"_s, u"Cancel"_s, u"取消"_s);
        row(u"confirm"_s, u"Confirm"_s, u"确认"_s);
        row(u"save"_s, u"Save"_s, u"保存"_s);
        row(u"delete"_s, u"Delete"_s, u"删除"_s);
        row(u"close"_s, u"Close"_s, u"关闭"_s);
        row(u"back"_s, u"Back"_s, u"返回"_s);
        row(u"retry"_s, u"Retry"_s, u"重试"_s);
        row(u"loading"_s, u"Loading..."_s, u"加载中..."_s);
        row(u"error"_s, u"Error"_s, u"错误"_s);
        row(u"success"_s, u"Success"_s, u"成功"_s);
        row(u"scanning"_s, u"Scanning for nearby devices..."_s, u"正在搜索附近设备..."_s);
        row(u"noDevicesFound"_s, u"No devices found nearby"_s, u"附近没有发现设备"_s);
        row(u"noDevicesFoundSubtitle"_s,
            u"Make sure the target device has Wispline installed and connected to the same Wi-Fi"_s,
            u"请确保目标设备已安装羽渡并连接同一 Wi-Fi"_s);
        row(u"devicesFound"_s, u"@count devices found"_s, u"发现 @count 台设备"_s);
        row(u"searchFailed"_s, u"Search failed, please check your network"_s, u"搜索失败，请检查网络"_s);
        row(u"selectFile"_s, u"Select Files"_s, u"选择文件"_s);
        row(u"selectFiles"_s, u"Select Files"_s, u"选择文件"_s);
        row(u"emptyFileList"_s, u"Click the button below to select files"_s, u"点击下方按钮选择文件"_s);
        row(u"emptyFileListSubtitle"_s, u""_s, u""_s);
        row(u"sendTo"_s, u"Send to @device"_s, u"发送给 @device"_s);
        row(u"selectFileFailed"_s, u"Failed to select files"_s, u"选择文件失败"_s);
        row(u"needStoragePermission"_s, u"Storage permission is required to select files"_s,
            u"需要存储权限才能选择文件"_s);
        row(u"targetDeviceNotSelected"_s, u"No target device selected"_s, u"未选择目标设备"_s);
        row(u"sending"_s, u"Sending"_s, u"发送中"_s);
        row(u"receiving"_s, u"Receiving"_s, u"接收中"_s);
        row(u"cancelTransfer"_s, u"Cancel Transfer"_s, u"取消传输"_s);
        row(u"remainingTime"_s, u"@time remaining"_s, u"剩余 @time"_s);
        row(u"preparing"_s, u"Preparing..."_s, u"准备中..."_s);
        row(u"taskCompleted"_s, u"Task completed"_s, u"任务完成"_s);
        row(u"calculating"_s, u"Calculating..."_s, u"计算中..."_s);
        row(u"transferFailed"_s, u"Transfer failed"_s, u"传输失败"_s);
        row(u"waitingForReceiver"_s, u"Waiting for receiver confirmation"_s, u"等待接收方确认"_s);
        row(u"waitingForReceiverSubtitle"_s, u"Ask the receiver to click Accept on their computer"_s,
            u"请在接收方设备上点击接受"_s);
        row(u"justNow"_s, u"Just now"_s, u"刚刚"_s);
        row(u"unknownDevice"_s, u"Unknown device"_s, u"未知设备"_s);
        row(u"filesCount"_s, u"@count files"_s, u"@count 个"_s);
        row(u"errorWithDetail"_s, u"Error: @error"_s, u"错误: @error"_s);
        row(u"minutesAgo"_s, u"@count min ago"_s, u"@count分钟前"_s);
        row(u"hoursAgo"_s, u"@count h ago"_s, u"@count小时前"_s);
        row(u"daysAgo"_s, u"@count d ago"_s, u"@count天前"_s);
        row(u"receiveFile"_s, u"Receive Files"_s, u"接收文件"_s);
        row(u"wantsToSend"_s, u"wants to send you files"_s, u"想要发送文件给你"_s);
        row(u"fileList"_s, u"File List"_s, u"文件列表"_s);
        row(u"waitingForSender"_s, u"Waiting for sender info..."_s, u"等待发送方信息..."_s);
        row(u"totalFiles"_s, u"@count files, total size @size"_s, u"共 @count 个文件，总大小 @size"_s);
        row(u"pinCodeHint"_s, u"Enter PIN code"_s, u"输入 PIN 码"_s);
        row(u"receiverPinNotice"_s, u"The receiver has PIN protection enabled. Ask the receiver for the PIN."_s,
            u"接收方已启用 PIN 保护，请向接收方索取 PIN 码"_s);
        row(u"enterReceiverPin"_s, u"Enter receiver PIN code"_s, u"输入接收方 PIN 码"_s);
        row(u"needStoragePermissionForReceive"_s, u"Storage permission is required to receive files"_s,
            u"需要存储权限才能接收文件"_s);
        row(u"sendSuccess"_s, u"Send Successful"_s, u"发送成功"_s);
        row(u"sendFailed"_s, u"Send Failed"_s, u"发送失败"_s);
        row(u"receiveSuccess"_s, u"Receive Successful"_s, u"接收成功"_s);
        row(u"receiveFailed"_s, u"Receive Failed"_s, u"接收失败"_s);
        row(u"fileCount"_s, u"File Count"_s, u"文件数"_s);
        row(u"totalSize"_s, u"Total Size"_s, u"总大小"_s);
        row(u"duration"_s, u"Duration"_s, u"耗时"_s);
        row(u"avgSpeed"_s, u"Avg Speed"_s, u"平均速度"_s);
        row(u"openFile"_s, u"Open File"_s, u"打开文件"_s);
        row(u"backToHome"_s, u"Back to Home"_s, u"返回首页"_s);
        row(u"backToRetry"_s, u"Back to Retry"_s, u"返回重试"_s);
        row(u"developing"_s, u"In Development"_s, u"开发中"_s);
        row(u"functionDeveloping"_s, u"This feature is currently in development. Stay tuned"_s,
            u"该功能正在开发中，敬请期待"_s);
        row(u"settings"_s, u"Settings"_s, u"设置"_s);
        row(u"deviceSection"_s, u"Device"_s, u"设备"_s);
        row(u"transferSection"_s, u"Transfer"_s, u"传输"_s);
        row(u"appearanceSection"_s, u"Appearance"_s, u"外观"_s);
        row(u"aboutSection"_s, u"About"_s, u"关于"_s);
        row(u"deviceAlias"_s, u"Device Alias"_s, u"设备别名"_s);
        row(u"editAlias"_s, u"Edit Device Alias"_s, u"修改设备别名"_s);
        row(u"inputAlias"_s, u"Enter device alias"_s, u"输入设备别名"_s);
        row(u"fileSaveMode"_s, u"File Save Mode"_s, u"文件保存方式"_s);
        row(u"classifyByType"_s, u"Save by Type"_s, u"按类型分类保存"_s);
        row(u"classifyByTypeSubtitle"_s,
            u"Images → Downloads/Wispline/Images\nVideos → Downloads/Wispline/Videos\nAudio → Downloads/Wispline/Audio\nOthers → Downloads/Wispline"_s,
            u"图片→Downloads/Wispline/Images\n视频→Downloads/Wispline/Videos\n音频→Downloads/Wispline/Audio\n其他→Downloads/Wispline"_s);
        row(u"unifiedToDownload"_s, u"Save to Download Folder"_s, u"统一保存到下载目录"_s);
        row(u"unifiedToDownloadSubtitle"_s, u"All files → Downloads/Wispline"_s, u"所有文件→Downloads/Wispline"_s);
        row(u"autoReceive"_s, u"Auto Receive"_s, u"自动接收"_s);
        row(u"autoReceiveSubtitle"_s, u"Receive files without confirmation"_s, u"无需确认直接接收文件"_s);
        row(u"pinProtection"_s, u"PIN Protection"_s, u"PIN 保护"_s);
        row(u"pinProtectionSubtitle"_s, u"Require PIN code to receive files"_s, u"接收文件时需要输入 PIN 码"_s);
        row(u"theme"_s, u"Theme"_s, u"主题"_s);
        row(u"followSystem"_s, u"System"_s, u"跟随系统"_s);
        row(u"light"_s, u"Light"_s, u"亮色"_s);
        row(u"dark"_s, u"Dark"_s, u"暗色"_s);
        row(u"language"_s, u"Language"_s, u"语言"_s);
        row(u"version"_s, u"Version"_s, u"版本"_s);
        row(u"privacyPolicy"_s, u"Privacy Policy"_s, u"隐私政策"_s);
        row(u"privacyPolicyTitle"_s, u"Privacy Policy"_s, u"隐私政策"_s);
        row(u"privacyPolicyOpenBrowser"_s,
            u"The privacy policy has been opened in your browser. You can return to the app."_s,
            u"隐私政策已在系统浏览器中打开，可返回应用继续使用。"_s);
        row(u"showInFolder"_s, u"Show in Folder"_s, u"在文件夹中显示"_s);
        row(u"showInFolderFailed"_s, u"Failed to show the file in folder"_s, u"无法在文件夹中显示该文件"_s);
        row(u"openFileFailed"_s, u"Failed to open the file"_s, u"无法打开该文件"_s);
        row(u"confirmExitTitle"_s, u"Quit Wispline?"_s, u"退出羽渡 Wispline？"_s);
        row(u"confirmExitContent"_s, u"Quitting will stop the app and you will no longer receive files."_s,
            u"退出后应用将停止运行，不再接收文件。"_s);
        row(u"confirmExit"_s, u"Quit"_s, u"退出"_s);
        row(u"traySection"_s, u"System Tray"_s, u"系统托盘"_s);
        row(u"closeToTray"_s, u"Close to tray"_s, u"关闭窗口到托盘"_s);
        row(u"closeToTraySubtitle"_s,
            u"When closing the main window, hide to system tray instead. The app keeps running in the background."_s,
            u"关闭主窗口时隐藏到系统托盘，应用在后台继续运行"_s);
        row(u"minimizeToTray"_s, u"Minimize to tray"_s, u"最小化到托盘"_s);
        row(u"minimizeToTraySubtitle"_s, u"When minimizing, hide to tray without showing the window on the taskbar."_s,
            u"最小化窗口时直接隐藏到托盘，不在任务栏停留"_s);
        row(u"deleteRecord"_s, u"Confirm Delete"_s, u"确认删除"_s);
        row(u"deleteRecordConfirm"_s, u"This will remove the record but not delete the local file."_s,
            u"删除后将移除本条记录，但不会删除本地文件。"_s);
        row(u"deleteRecordConfirmSubtitle"_s, u""_s, u""_s);
        row(u"deleteItem"_s, u"Delete"_s, u"删除"_s);
        row(u"receivedFiles"_s, u"Received Files"_s, u"已接收文件"_s);
        row(u"noReceivedFiles"_s, u"No received files"_s, u"暂无已接收文件"_s);
        row(u"noReceivedFilesSubtitle"_s, u""_s, u""_s);
        row(u"updateAvailableTitle"_s, u"Update Available"_s, u"发现新版本"_s);
        row(u"forceUpdateContent"_s, u"A new version is required. Please update to continue using the app."_s,
            u"检测到新版本，需要升级后才能继续使用。请立即更新。"_s);
        row(u"optionalUpdateContent"_s, u"A new version @version is available. Update now?"_s,
            u"发现新版本 @version，是否立即更新？"_s);
        row(u"updateNow"_s, u"Update Now"_s, u"立即更新"_s);
        row(u"updateLater"_s, u"Later"_s, u"稍后再说"_s);
        row(u"updateOpenFailed"_s, u"Unable to open the download link, please try again later."_s,
            u"无法打开下载链接，请稍后重试"_s);
        row(u"exitApp"_s, u"Exit App"_s, u"退出应用"_s);
        row(u"goToAppStore"_s, u"Go to App Store"_s, u"跳转 App Store"_s);
        // Texts the shell adds.
        row(u"confirmExitTransferContent"_s, u"A transfer is in progress. Quitting now will stop it."_s,
            u"正在传输文件，现在退出会中断传输。"_s);
        row(u"incomingOfferMessage"_s, u"@device wants to send you @count files"_s,
            u"@device 想发送 @count 个文件给你"_s);
        row(u"pageNotFound"_s, u"Page not found"_s, u"页面不存在"_s);
        row(u"pageComingSoon"_s, u"This page is on its way."_s, u"此页面即将推出。"_s);
        row(u"receiveServerUnavailable"_s, u"Receiving is off: @error"_s, u"无法接收文件: @error"_s);
        row(u"receivingOffPortHint"_s, u"Close the other program that uses this port, or restart @app."_s,
            u"请关闭占用此端口的其他程序，或重新启动@app。"_s);
        row(u"receivingOffRestartHint"_s, u"Restart @app to try again."_s, u"请重新启动@app后再试。"_s);
        row(u"receivingOff"_s, u"Receiving is off"_s, u"接收已关闭"_s);
        row(u"receivingOffAdvice"_s, u"@reason. @hint"_s, u"@reason。@hint"_s);
        row(u"pinTryAgain"_s, u"The receiver did not accept that PIN. Tries left: @count"_s, u"接收方未接受该 PIN 码，还可尝试 @count 次"_s);
        row(u"receiverDidNotAnswer"_s, u"@device did not answer within @minutes min. The offer was withdrawn."_s, u"@device 在 @minutes 分钟内没有应答，已撤回发送请求。"_s);
        row(u"offerWithdrawnBySender"_s, u"Offer withdrawn"_s, u"已撤回发送请求"_s);
        row(u"viewOffer"_s, u"View"_s, u"查看"_s);
        row(u"declineOffer"_s, u"Decline"_s, u"拒绝"_s);
        row(u"pinStateOn"_s, u"On"_s, u"已开启"_s);
        row(u"pinStateOff"_s, u"Off"_s, u"未开启"_s);
        row(u"pinDialogMessage"_s, u"Senders must type this PIN before their files are accepted. Use 4 to 6 characters."_s, u"发送方需要输入此 PIN 码，文件才会被接收。请使用 4 到 6 个字符。"_s);
        row(u"pinTurnOn"_s, u"Turn On"_s, u"开启"_s);
        row(u"pinTurnOff"_s, u"Turn Off"_s, u"关闭"_s);
        row(u"pinLengthInvalid"_s, u"The PIN needs 4 to 6 characters"_s, u"PIN 码需要 4 到 6 个字符"_s);
        row(u"refresh"_s, u"Refresh"_s, u"刷新"_s);
        row(u"addByAddress"_s, u"Add by Address"_s, u"按地址添加"_s);
        row(u"addByAddressTitle"_s, u"Add a Device by Address"_s, u"按地址添加设备"_s);
        row(u"addByAddressMessage"_s, u"Enter the IPv4 address of a computer running Wispline. Leave the port empty to use 53317."_s, u"输入运行羽渡的电脑的 IPv4 地址。端口留空则使用 53317。"_s);
        row(u"ipAddress"_s, u"IP address"_s, u"IP 地址"_s);
        row(u"portOptional"_s, u"Port (optional)"_s, u"端口（可选）"_s);
        row(u"addDevice"_s, u"Add"_s, u"添加"_s);
        row(u"addByAddressChecking"_s, u"Connecting to @address..."_s, u"正在连接 @address..."_s);
        row(u"addByAddressInvalid"_s, u"Enter an IPv4 address such as 192.168.1.20, and a port from 1 to 65535 if you give one."_s, u"请输入 IPv4 地址（如 192.168.1.20），如填写端口须为 1 到 65535。"_s);
        row(u"addByAddressNoAnswer"_s, u"No answer from @address. Check that the computer is on and on the same network, and that its firewall lets TCP port @port in."_s, u"@address 没有应答。请确认对方电脑已开机并在同一网络中，且防火墙允许 TCP 端口 @port 进入。"_s);
        row(u"addByAddressRefused"_s, u"@address refused the connection on port @port. Wispline is not running there, or it uses another port."_s, u"@address 拒绝了端口 @port 上的连接。对方未运行羽渡，或使用了其他端口。"_s);
        row(u"addByAddressNotThisApp"_s, u"The device at @address answered, but it is not Wispline."_s, u"@address 上的设备有应答，但它不是羽渡。"_s);
        row(u"addByAddressMismatch"_s, u"The device at @address could not prove its identity: its certificate does not match the fingerprint it states. It was not added."_s, u"@address 上的设备无法证明其身份：其证书与它声明的指纹不符。未添加该设备。"_s);
        row(u"addByAddressAdded"_s, u"@device added"_s, u"已添加 @device"_s);
        row(u"noDevicesFoundCheck"_s, u"Nothing found. Check that both computers are on the same network and that the firewall lets TCP and UDP port 53317 in, or add the device by its address."_s, u"未发现设备。请确认两台电脑在同一网络中，且防火墙允许 TCP 和 UDP 端口 53317 进入，或按地址添加设备。"_s);
        row(u"receivedFileMissing"_s, u"File no longer on disk"_s, u"文件已不在磁盘上"_s);
        row(u"receivedFileDescription"_s, u"@name, @time, @size, saved in @path"_s, u"@name，@time，@size，保存于 @path"_s);
        row(u"deleteRecordOf"_s, u"Delete the record of @name"_s, u"删除 @name 的记录"_s);
        row(u"deviceItemDescription"_s, u"@alias, @subtitle, @status"_s, u"@alias，@subtitle，@status"_s);
        row(u"deviceStatusOnline"_s, u"online"_s, u"在线"_s);
        row(u"deviceStatusOffline"_s, u"offline"_s, u"离线"_s);
        row(u"removeFileNamed"_s, u"Remove @name"_s, u"移除 @name"_s);
        row(u"dropFilesHint"_s, u"You can also drop files or folders here from your file manager"_s, u"也可以从文件管理器把文件或文件夹拖到这里"_s);
        row(u"notEnoughSpace"_s, u"Not enough free space to save these files"_s, u"可用空间不足，无法保存这些文件"_s);
        row(u"offerWithdrawn"_s, u"The sender cancelled the offer"_s, u"发送方已取消发送"_s);
        row(u"moreFiles"_s, u"and @count more"_s, u"还有 @count 个"_s);
        row(u"senderCancelled"_s, u"The sender cancelled"_s, u"发送方已取消传输"_s);
        row(u"senderStoppedResponding"_s, u"The sender stopped responding"_s, u"发送方已停止响应"_s);
        row(u"privacyPolicyNoAddress"_s, u"No privacy policy address is set up for this copy of Wispline."_s, u"此羽渡副本未设置隐私政策地址。"_s);
        row(u"pinNoticeForReceiver"_s, u"PIN protection is on: the sender must type your PIN before the files come."_s, u"已开启 PIN 保护：发送方输入你的 PIN 码后文件才会传来。"_s);
        row(u"thisDeviceAddress"_s, u"Address"_s, u"地址"_s);
        row(u"thisDeviceFingerprint"_s, u"Fingerprint"_s, u"指纹"_s);
        row(u"showFingerprint"_s, u"Show the fingerprint other devices check"_s, u"显示其他设备核对的指纹"_s);
        row(u"fingerprintDialogMessage"_s, u"Other devices see this fingerprint for this computer. Compare it when a send asks you to."_s, u"其他设备看到的本机指纹如下。发送时如被要求核对，请对照此指纹。"_s);
        row(u"notKnownYet"_s, u"Not known yet"_s, u"暂不可知"_s);
        row(u"keepInterrupted"_s, u"Keep interrupted transfers to resume"_s, u"保留中断的传输以便续传"_s);
        row(u"keepInterruptedSubtitle"_s, u"What arrived of a broken transfer is kept for 24 hours; the same sender then sends only the rest."_s, u"中断传输已收到的部分保留 24 小时，同一发送方再次发送时只传剩余部分。"_s);
        row(u"deviceFingerprintTip"_s, u"Fingerprint: @fingerprint"_s, u"指纹: @fingerprint"_s);
        row(u"savedFiles"_s, u"Saved files"_s, u"已保存的文件"_s);
        row(u"openFileNamed"_s, u"Open @name"_s, u"打开 @name"_s);
        row(u"showFileInFolder"_s, u"Show @name in its folder"_s, u"在文件夹中显示 @name"_s);
        row(u"durationSeconds"_s, u"@seconds s"_s, u"@seconds秒"_s);
        row(u"durationMinutes"_s, u"@minutes min @seconds s"_s, u"@minutes分@seconds秒"_s);
        row(u"durationHours"_s, u"@hours h @minutes min"_s, u"@hours小时@minutes分"_s);
        row(u"devicesFoundOne"_s, u"@count device found"_s, u"发现 @count 台设备"_s);
        row(u"filesCountOne"_s, u"@count file"_s, u"@count 个"_s);
        row(u"filesSelectedOne"_s, u"@count file selected"_s, u"已选择 @count 个文件"_s);
        row(u"recentFilesSubtitleOne"_s, u"@count recent file"_s, u"最近接收 @count 个文件"_s);
        row(u"totalFilesOne"_s, u"@count file, total size @size"_s, u"共 @count 个文件，总大小 @size"_s);
        row(u"incomingOfferMessageOne"_s, u"@device wants to send you @count file"_s, u"@device 想发送 @count 个文件给你"_s);
        row(u"allFiles"_s, u"All files"_s, u"所有文件"_s);
        row(u"commonFileKinds"_s, u"Common file types"_s, u"常见文件类型"_s);
        row(u"receiveFromBrowser"_s, u"Receive from a browser"_s, u"从浏览器接收"_s);
        row(u"shareByLink"_s, u"Share by link"_s, u"通过链接分享"_s);
        row(u"shareScanHint"_s, u"Scan the code with a phone, or open the address in a browser on the same network."_s, u"用手机扫描二维码，或在同一网络中的浏览器里打开此地址。"_s);
        row(u"shareCertificateNote"_s, u"The browser will warn about the certificate, which this device made itself. Its fingerprint:"_s, u"浏览器会提示证书不受信任，因为证书由本设备自己生成。证书指纹："_s);
        row(u"shareQrCode"_s, u"QR code of the address"_s, u"地址的二维码"_s);
        row(u"shareAddress"_s, u"Address"_s, u"地址"_s);
        row(u"copyShareAddress"_s, u"Copy"_s, u"复制"_s);
        row(u"copyShareAddressName"_s, u"Copy address"_s, u"复制地址"_s);
        row(u"shareAddressCopied"_s, u"Address copied"_s, u"地址已复制"_s);
        row(u"shareVisitors"_s, u"Opened by: @list"_s, u"已打开页面：@list"_s);
        row(u"shareNoVisitors"_s, u"No browser has opened the page yet"_s, u"还没有浏览器打开页面"_s);
        row(u"stopSharing"_s, u"Stop sharing"_s, u"停止分享"_s);
        row(u"hideShare"_s, u"Hide"_s, u"隐藏"_s);
        row(u"shareUnavailable"_s, u"Sharing is not possible now: the receive server is not running"_s, u"现在无法分享：接收服务器未运行"_s);
        row(u"browserSender"_s, u"Web browser @address"_s, u"网页浏览器 @address"_s);
        row(u"selectFolder"_s, u"Select Folder"_s, u"选择文件夹"_s);
        row(u"folderSummary"_s, u"@count files, @size"_s, u"@count 个文件，@size"_s);
        row(u"folderSummaryOne"_s, u"@count file, @size"_s, u"@count 个文件，@size"_s);
        row(u"folderRowDescription"_s, u"@name, folder, @files, @size"_s, u"@name，文件夹，@files，@size"_s);
        row(u"folderNotAdded"_s, u"Cannot read @path, so @name was not added"_s, u"无法读取 @path，因此未添加 @name"_s);
        row(u"linksSkipped"_s, u"Skipped @count symbolic links (links are not followed): @names"_s, u"已跳过 @count 个符号链接（不跟随链接）：@names"_s);
        row(u"linksSkippedOne"_s, u"Skipped @count symbolic link (links are not followed): @names"_s, u"已跳过 @count 个符号链接（不跟随链接）：@names"_s);
        row(u"readingFolder"_s, u"Reading @name…"_s, u"正在读取 @name…"_s);
        row(u"resumeSend"_s, u"Resume"_s, u"继续发送"_s);
        row(u"resumeSendDescription"_s, u"Offer the same files to @device again"_s, u"再次向 @device 发送相同的文件"_s);
        row(u"receivedFolderMissing"_s, u"Folder no longer on disk"_s, u"文件夹已不在磁盘上"_s);
        row(u"folderFileCount"_s, u"@count files"_s, u"@count 个文件"_s);
        row(u"folderFileCountOne"_s, u"@count file"_s, u"@count 个文件"_s);
    }
    void quotedTexts()
    {
        QFETCH(QString, key);
        QFETCH(QString, englishText);
        QFETCH(QString, chineseText);
        const Accessor accessor = accessorOf(key);
        QVERIFY(accessor != nullptr);
        QCOMPARE((AppLocalizations(english).*accessor)(), englishText);
        QCOMPARE((AppLocalizations(chinese).*accessor)(), chineseText);
    }

    // Kept apart from quotedTexts because this text includes the deployment address. It checks
    // that the setting made in initTestCase reached the text in both languages.
    void privacyPolicyFailureNamesTheAddress()
    {
        // Compares with the literal first. The two checks below build their expected text from
        // privacyPolicyUrl() itself and would also pass with a different address.
        QCOMPARE(privacyPolicyUrl(), u"https://policy.example/privacypolicy.html"_s);
        QCOMPARE(AppLocalizations(english).privacyPolicyOpenFailed(),
                 u"Failed to open the browser. Please visit "_s + privacyPolicyUrl());
        QCOMPARE(AppLocalizations(chinese).privacyPolicyOpenFailed(),
                 u"无法打开浏览器，请手动访问 "_s + privacyPolicyUrl());
    }

    // Each row gives a language, a key, the values and the finished text. The values form an
    // ordered list, and several rows depend on that order.
    void tr_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Params>("params");
        QTest::addColumn<QString>("expected");
        const Params fiveMinutes{{u"count"_s, u"5"_s}};
        QTest::newRow("no space added, English") << english << u"minutesAgo"_s << fiveMinutes << u"5 min ago"_s;
        QTest::newRow("no space added, Chinese") << chinese << u"minutesAgo"_s << fiveMinutes << u"5分钟前"_s;
        // The same two values in both orders. Neither value contains a placeholder, so the order
        // makes no difference and both lists have to give the same text.
        const Params countThenSize{{u"count"_s, u"3"_s}, {u"size"_s, u"1.2 MB"_s}};
        const Params sizeThenCount{{u"size"_s, u"1.2 MB"_s}, {u"count"_s, u"3"_s}};
        QTest::newRow("two placeholders, English")
            << english << u"totalFiles"_s << countThenSize << u"3 files, total size 1.2 MB"_s;
        QTest::newRow("two placeholders, Chinese")
            << chinese << u"totalFiles"_s << countThenSize << u"共 3 个文件，总大小 1.2 MB"_s;
        QTest::newRow("two placeholders in the other order")
            << chinese << u"totalFiles"_s << sizeThenCount << u"共 3 个文件，总大小 1.2 MB"_s;
        // Without values the text comes back with its placeholders in place, which is what the
        // accessors return as well.
        QTest::newRow("no params keeps placeholders") << english << u"filesCount"_s << Params{} << u"@count files"_s;
        // A placeholder without a value is left standing, neither removed nor reported as an
        // error.
        QTest::newRow("unsupplied placeholder stays")
            << english << u"totalFiles"_s << Params{{u"count"_s, u"3"_s}} << u"3 files, total size @size"_s;
        // The opposite case: a value whose name does not occur in the text changes nothing.
        QTest::newRow("unused param ignored")
            << english << u"minutesAgo"_s << Params{{u"device"_s, u"x"_s}} << u"@count min ago"_s;
        // An unknown key is returned as its own text. The accessor and command line tests use this
        // to recognise a key absent from a table.
        QTest::newRow("unknown key") << english << u"noSuchKey"_s << Params{} << u"noSuchKey"_s;
        // The echoed key is treated like any other text, so its placeholders are filled in too:
        // "no @count key" with count 2 becomes "no 2 key".
        QTest::newRow("unknown key with params")
            << chinese << u"no @count key"_s << Params{{u"count"_s, u"2"_s}} << u"no 2 key"_s;
        // Values are applied one after the other. Count turns the text into "3 files, total size
        // @size", then size inserts "@count B". The step for count is already over, so the
        // inserted @count stays.
        QTest::newRow("value with @count after count stays")
            << english << u"totalFiles"_s << Params{{u"count"_s, u"3"_s}, {u"size"_s, u"@count B"_s}}
            << u"3 files, total size @count B"_s;
        // The same values in the other order. Size gives "@count files, total size @count B", and
        // the following step for count replaces both occurrences. Whoever passes a free text as a
        // value has to put it after the values whose names it might contain.
        QTest::newRow("value with @count before count is replaced")
            << english << u"totalFiles"_s << Params{{u"size"_s, u"@count B"_s}, {u"count"_s, u"3"_s}}
            << u"3 files, total size 3 B"_s;
        // Within one step the inserted text is not searched again. Otherwise a value containing
        // its own placeholder would keep growing: here "@count files" becomes "@count@count files"
        // and stays so.
        QTest::newRow("value naming its own placeholder is not rescanned")
            << english << u"filesCount"_s << Params{{u"count"_s, u"@count@count"_s}} << u"@count@count files"_s;
        // The key is not in the table, so it serves as the text itself. Both occurrences are
        // replaced in the one step for count.
        QTest::newRow("every occurrence replaced")
            << english << u"@count+@count"_s << Params{{u"count"_s, u"1"_s}} << u"1+1"_s;
        // An extra key goes through the same lookup and replacement as a shared one, with values
        // that contain Chinese text.
        QTest::newRow("extra key") << chinese << u"incomingOfferMessage"_s
                                   << Params{{u"device"_s, u"书房"_s}, {u"count"_s, u"2"_s}}
                                   << u"书房 想发送 2 个文件给你"_s;
    }
    void tr()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, key);
        QFETCH(Params, params);
        QFETCH(QString, expected);
        QCOMPARE(AppLocalizations(locale).tr(key, params), expected);
    }

    // The rows show the rule for choosing a table: English with either territory gets the English
    // texts, and the other languages listed get the Chinese ones. Chinese is thus also the
    // fallback for French and Japanese.
    void tableChoice_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("appSubtitle");
        QTest::newRow("en_US") << english << u"Local File Transfer"_s;
        QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom) << u"Local File Transfer"_s;
        QTest::newRow("zh_CN") << chinese << u"局域网文件传输"_s;
        QTest::newRow("zh_TW") << QLocale(QLocale::Chinese, QLocale::Taiwan) << u"局域网文件传输"_s;
        QTest::newRow("fr") << QLocale(QLocale::French) << u"局域网文件传输"_s;
        QTest::newRow("ja") << QLocale(QLocale::Japanese) << u"局域网文件传输"_s;
    }
    void tableChoice()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, appSubtitle);
        const AppLocalizations l10n(locale);
        // The object keeps the locale it was given, even where the texts come from the fallback.
        // For the "fr" row locale() is French while the subtitle is Chinese.
        QCOMPARE(l10n.locale(), locale);
        // Reads the text by both routes, accessor and tr, so the two cannot pick different tables.
        QCOMPARE(l10n.appSubtitle(), appSubtitle);
        QCOMPARE(l10n.tr(u"appSubtitle"_s), appSubtitle);
    }

    // Support goes by language, not by territory: Taiwan and the United Kingdom are accepted
    // although the suite's main locales are China and the United States.
    void delegate_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<bool>("supported");
        QTest::newRow("ja") << QLocale(QLocale::Japanese, QLocale::Japan) << false;
        QTest::newRow("fr") << QLocale(QLocale::French, QLocale::France) << false;
        QTest::newRow("zh_TW") << QLocale(QLocale::Chinese, QLocale::Taiwan) << true;
        QTest::newRow("zh_CN") << chinese << true;
        QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom) << true;
        QTest::newRow("en_US") << english << true;
    }
    void delegate()
    {
        QFETCH(QLocale, locale);
        QFETCH(bool, supported);
        QCOMPARE(AppLocalizationsDelegate::isSupported(locale), supported);
        // load is called for the unsupported rows as well. It has to return an object that carries
        // the requested locale and leave the decision about support to isSupported.
        QCOMPARE(AppLocalizationsDelegate::load(locale).locale(), locale);
    }

    // Builds the chain outer, inner, middle, leaf on the stack. Each child is declared after its
    // parent, so it is destroyed first and detaches itself. In the reverse order the parent's
    // destructor would delete an object that was not allocated with new.
    void ofFindsTheNearestScope()
    {
        Scope outer(english);
        Scope inner(chinese, &outer);
        QObject middle(&inner);
        QObject leaf(&middle);
        // Compares addresses, not texts, to prove which scope answered. Starting at leaf, the
        // search passes middle, which is no scope, and stops at inner without going on to outer.
        QCOMPARE(AppLocalizations::of(&leaf), &inner.localizations());
        // The search begins with the object itself, so a scope finds its own texts and not those
        // of its parent.
        QCOMPARE(AppLocalizations::of(&inner), &inner.localizations());

        // A sibling of inner: the search goes upwards only, so the Chinese scope beside it has no
        // effect and outer answers.
        QObject beside(&outer);
        QCOMPARE(AppLocalizations::of(&beside), &outer.localizations());

        // A tree without a scope gives nullptr and no default language, so callers have to expect
        // it. A null object gives the same result.
        QObject outside;
        QObject outsideChild(&outside);
        QCOMPARE(AppLocalizations::of(&outsideChild), nullptr);
        QCOMPARE(AppLocalizations::of(nullptr), nullptr);
    }

    void ofThroughWidgets()
    {
        ScopeWidget window(chinese);
        // The panel and the button are owned by their parents, so they go when window leaves the
        // function and need no delete.
        auto *panel = new QWidget(&window);
        auto *button = new QPushButton(panel);
        const AppLocalizations *found = AppLocalizations::of(button);
        // Stops the test here when no scope was found, before the pointer is used on the next
        // line.
        QVERIFY(found != nullptr);
        QCOMPARE(found->cancel(), u"取消"_s);
        // A separate top-level widget. That another window with a scope exists at the same time
        // must not matter, since only the parents are searched.
        QWidget loose;
        QCOMPARE(AppLocalizations::of(&loose), nullptr);
    }

    // Follows one ToolkitTranslations through English, Chinese and back, reading the result from a
    // real Qt button. The steps build on one another: each expectation depends on what the
    // preceding apply left installed.
    void toolkitControlsFollowTheLanguage()
    {
        // Creating the object changes nothing by itself. The first check also confirms that no
        // translator is left over from an earlier test.
        ToolkitTranslations translations;
        QCOMPARE(cancelButtonText(), u"Cancel"_s);

        translations.apply(chinese);
        // Compares the end of the path alone, since the directory depends on where Qt's
        // translations are found. The message prints the whole path, which helps when the file was
        // not found.
        QVERIFY2(translations.installedFile().endsWith(u"qtbase_zh_CN.qm"_s), qPrintable(translations.installedFile()));
        QCOMPARE(cancelButtonText(), u"取消"_s);
        // The file dialog's kind of a folder, which Qt's own file lacks.
        QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms"), u"文件夹"_s);

        // Applying again replaces the translator rather than stacking a second one.
        translations.apply(chinese);
        // The text would be the same with two translators installed. A stacked one would show in
        // the next step, where switching to English would remove one and leave the button Chinese.
        QCOMPARE(cancelButtonText(), u"取消"_s);

        translations.apply(english);
        // For English no file is installed and Qt's built-in texts apply, so the name is empty.
        // The folder text has to return to English as well, which shows that the added translation
        // is removed along with Qt's file.
        QVERIFY(translations.installedFile().isEmpty());
        QCOMPARE(cancelButtonText(), u"Cancel"_s);
        QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms"), u"Folder"_s);

        translations.apply(chinese);
        {
            // A second object that is created and destroyed without applying a language. Its
            // destructor must leave alone the translator that the first object installed, so the
            // button stays Chinese afterwards.
            ToolkitTranslations other;
        }
        QCOMPARE(cancelButtonText(), u"取消"_s);
    }

    // Checks that the destructor removes what apply installed. The later tests, and any code that
    // reads Qt's texts after the owner is gone, depend on the application being back to its
    // built-in texts.
    void toolkitTranslationsLeaveWithTheirOwner()
    {
        {
            // The inner block ends the object's life before the last comparison, which is then
            // made with no ToolkitTranslations in existence.
            ToolkitTranslations translations;
            translations.apply(chinese);
            QCOMPARE(cancelButtonText(), u"取消"_s);
        }
        QCOMPARE(cancelButtonText(), u"Cancel"_s);
    }

    // A language for which no toolkit file is found must not fail: apply returns normally, reports
    // no installed file, and the buttons keep Qt's own English texts.
    void missingToolkitTranslationIsNoError()
    {
        ToolkitTranslations translations;
        translations.apply(QLocale(QLocale::Welsh, QLocale::UnitedKingdom));
        QVERIFY(translations.installedFile().isEmpty());
        QCOMPARE(cancelButtonText(), u"Cancel"_s);
    }
};

// Supplies main() and, as the test uses widgets, a QApplication. Both the widgets and the
// installed translators need that object. The class with Q_OBJECT is declared in this .cpp file,
// so the generated .moc file has to be included after it.
QTEST_MAIN(TestAppLocalizations)
#include "test_app_localizations.moc"
