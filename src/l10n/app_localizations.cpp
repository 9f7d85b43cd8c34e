#include "l10n/app_localizations.h"

#include <QHash>
#include <QObject>

#include "l10n/localization_scope.h"
#include "l10n/privacy_policy_url.h"

using namespace Qt::StringLiterals;

namespace wispline {

// Keys in table order, and the texts by key.
struct LocalizationTable {
    // Kept beside the hash because QHash promises no order; keys(), extraKeys() and cliKeys() hand
    // out this list.
    QStringList keys;
    // Holds one language only. The other language has a table of its own with the same keys.
    QHash<QString, QString> texts;
};

namespace {

// One row per key so that the two languages cannot drift apart in keys or order.
struct Row {
    // Callers and accessors repeat this spelling as a plain string, so a key renamed here alone
    // still compiles and shows up at run time as the bare key on screen.
    QString key;
    // buildTable() reaches this and the next member through a pointer to member, so a further
    // language would be one more QString here, filled in for each row.
    QString english;
    // Also what a locale in any language other than English gets, because the table functions know
    // just these two choices.
    QString chinese;
};

// Full-width Chinese punctuation where the Chinese text uses it; placeholders appear in both.
const QList<Row> &sharedRows()
{
    // Built on the first call and kept until the program ends, which also avoids depending on the
    // initialization order of other source files. The row for privacyPolicyOpenFailed joins its
    // text with privacyPolicyUrl() at that moment, so the address is part of the stored text and
    // needs no placeholder. A new row here is reachable through both text() and tr().
    static const QList<Row> rows{
        {u"appName"_s, u"Wispline"_s, u"羽渡"_s},
        {u"appSubtitle"_s, u"Local File Transfer"_s, u"局域网文件传输"_s},
        {u"receive"_s, u"Receive"_s, u"接收"_s},
        {u"send"_s, u"Send"_s, u"发送"_s},
        {u"recentFiles"_s, u"Received Files"_s, u"已接收文件"_s},
        {u"recentFilesSubtitle"_s, u"@count recent files"_s, u"最近接收 @count 个文件"_s},
        {u"emptyRecentFiles"_s, u"No received files yet"_s, u"暂无已接收文件"_s},
        {u"scanDevices"_s, u"Scan"_s, u"扫描"_s},
        {u"recentDevices"_s, u"Recent Devices"_s, u"最近连接"_s},
        {u"emptyRecentDevices"_s, u"No recent devices"_s, u"暂无最近连接的设备"_s},
        {u"emptyRecentDevicesSubtitle"_s, u"Click Scan to look for nearby devices"_s, u"点击扫描发现附近设备"_s},
        {u"myDevice"_s, u"My Device"_s, u"我的设备"_s},
        {u"cancel"_s, u"Cancel"_s, u"取消"_s},
        {u"confirm"_s, u"Confirm"_s, u"确认"_s},
        {u"save"_s, u"Save"_s, u"保存"_s},
        {u"delete"_s, u"Delete"_s, u"删除"_s},
        {u"close"_s, u"Close"_s, u"关闭"_s},
        {u"back"_s, u"Back"_s, u"返回"_s},
        {u"retry"_s, u"Retry"_s, u"重试"_s},
        {u"loading"_s, u"Loading..."_s, u"加载中..."_s},
        {u"error"_s, u"Error"_s, u"错误"_s},
        {u"success"_s, u"Success"_s, u"成功"_s},
        {u"scanning"_s, u"Scanning for nearby devices..."_s, u"正在搜索附近设备..."_s},
        {u"noDevicesFound"_s, u"No devices found nearby"_s, u"附近没有发现设备"_s},
        {u"noDevicesFoundSubtitle"_s,
         u"Make sure the target device has Wispline installed and connected to the same Wi-Fi"_s,
         u"请确保目标设备已安装羽渡并连接同一 Wi-Fi"_s},
        {u"devicesFound"_s, u"@count devices found"_s, u"发现 @count 台设备"_s},
        {u"searchFailed"_s, u"Search failed, please check your network"_s, u"搜索失败，请检查网络"_s},
        {u"deviceOffline"_s, u"Device offline"_s, u"设备已离线"_s},
        {u"selectFile"_s, u"Select Files"_s, u"选择文件"_s},
        {u"selectFiles"_s, u"Select Files"_s, u"选择文件"_s},
        {u"emptyFileList"_s, u"Click the button below to select files"_s, u"点击下方按钮选择文件"_s},
        {u"emptyFileListSubtitle"_s, u""_s, u""_s},
        {u"sendTo"_s, u"Send to @device"_s, u"发送给 @device"_s},
        {u"filesSelected"_s, u"@count files selected"_s, u"已选择 @count 个文件"_s},
        {u"removeFile"_s, u"Remove"_s, u"移除"_s},
        {u"fileTypeImage"_s, u"Image"_s, u"图片"_s},
        {u"fileTypeVideo"_s, u"Video"_s, u"视频"_s},
        {u"fileTypeAudio"_s, u"Audio"_s, u"音频"_s},
        {u"fileTypePdf"_s, u"PDF"_s, u"PDF"_s},
        {u"fileTypeArchive"_s, u"Archive"_s, u"压缩包"_s},
        {u"fileTypeOther"_s, u"Other"_s, u"其他"_s},
        {u"selectFileFailed"_s, u"Failed to select files"_s, u"选择文件失败"_s},
        {u"needStoragePermission"_s, u"Storage permission is required to select files"_s,
         u"需要存储权限才能选择文件"_s},
        {u"targetDeviceNotSelected"_s, u"No target device selected"_s, u"未选择目标设备"_s},
        {u"sending"_s, u"Sending"_s, u"发送中"_s},
        {u"receiving"_s, u"Receiving"_s, u"接收中"_s},
        {u"cancelTransfer"_s, u"Cancel Transfer"_s, u"取消传输"_s},
        {u"transferProgress"_s, u"Transfer Progress"_s, u"传输进度"_s},
        {u"remainingTime"_s, u"@time remaining"_s, u"剩余 @time"_s},
        {u"preparing"_s, u"Preparing..."_s, u"准备中..."_s},
        {u"transferCancelled"_s, u"Transfer cancelled"_s, u"传输已取消"_s},
        {u"taskCompleted"_s, u"Task completed"_s, u"任务完成"_s},
        {u"taskFailed"_s, u"Task failed"_s, u"任务失败"_s},
        {u"calculating"_s, u"Calculating..."_s, u"计算中..."_s},
        {u"transferFailed"_s, u"Transfer failed"_s, u"传输失败"_s},
        {u"waitingForReceiver"_s, u"Waiting for receiver confirmation"_s, u"等待接收方确认"_s},
        {u"waitingForReceiverSubtitle"_s, u"Ask the receiver to click Accept on their computer"_s, u"请在接收方设备上点击接受"_s},
        {u"justNow"_s, u"Just now"_s, u"刚刚"_s},
        {u"unknownDevice"_s, u"Unknown device"_s, u"未知设备"_s},
        {u"filesCount"_s, u"@count files"_s, u"@count 个"_s},
        {u"errorWithDetail"_s, u"Error: @error"_s, u"错误: @error"_s},
        {u"minutesAgo"_s, u"@count min ago"_s, u"@count分钟前"_s},
        {u"hoursAgo"_s, u"@count h ago"_s, u"@count小时前"_s},
        {u"daysAgo"_s, u"@count d ago"_s, u"@count天前"_s},
        {u"receiveFile"_s, u"Receive Files"_s, u"接收文件"_s},
        {u"wantsToSend"_s, u"wants to send you files"_s, u"想要发送文件给你"_s},
        {u"fileList"_s, u"File List"_s, u"文件列表"_s},
        {u"waitingForSender"_s, u"Waiting for sender info..."_s, u"等待发送方信息..."_s},
        {u"totalFiles"_s, u"@count files, total size @size"_s, u"共 @count 个文件，总大小 @size"_s},
        {u"pinCodeHint"_s, u"Enter PIN code"_s, u"输入 PIN 码"_s},
        {u"pinCodeRequired"_s, u"PIN code required"_s, u"需要 PIN 码"_s},
        {u"pinCodeInvalid"_s, u"Incorrect PIN code"_s, u"PIN 码错误"_s},
        {u"receiverPinNotice"_s, u"The receiver has PIN protection enabled. Ask the receiver for the PIN."_s,
         u"接收方已启用 PIN 保护，请向接收方索取 PIN 码"_s},
        {u"enterReceiverPin"_s, u"Enter receiver PIN code"_s, u"输入接收方 PIN 码"_s},
        {u"yourPin"_s, u"Your PIN: @pin"_s, u"你的 PIN 码: @pin"_s},
        {u"needStoragePermissionForReceive"_s, u"Storage permission is required to receive files"_s,
         u"需要存储权限才能接收文件"_s},
        {u"sendSuccess"_s, u"Send Successful"_s, u"发送成功"_s},
        {u"sendFailed"_s, u"Send Failed"_s, u"发送失败"_s},
        {u"receiveSuccess"_s, u"Receive Successful"_s, u"接收成功"_s},
        {u"receiveFailed"_s, u"Receive Failed"_s, u"接收失败"_s},
        {u"fileCount"_s, u"File Count"_s, u"文件数"_s},
        {u"totalSize"_s, u"Total Size"_s, u"总大小"_s},
        {u"duration"_s, u"Duration"_s, u"耗时"_s},
        {u"avgSpeed"_s, u"Avg Speed"_s, u"平均速度"_s},
        {u"openFile"_s, u"Open File"_s, u"打开文件"_s},
        {u"openFolder"_s, u"Open Folder"_s, u"打开文件夹"_s},
        {u"backToHome"_s, u"Back to Home"_s, u"返回首页"_s},
        {u"backToRetry"_s, u"Back to Retry"_s, u"返回重试"_s},
        {u"openFileDeveloping"_s, u"Opening files is in development. Stay tuned"_s,
         u"打开文件功能正在开发中，敬请期待"_s},
        {u"openFolderDeveloping"_s, u"Opening folders is in development. Stay tuned"_s,
         u"打开文件夹功能正在开发中，敬请期待"_s},
        {u"developing"_s, u"In Development"_s, u"开发中"_s},
        {u"functionDeveloping"_s, u"This feature is currently in development. Stay tuned"_s,
         u"该功能正在开发中，敬请期待"_s},
        {u"settings"_s, u"Settings"_s, u"设置"_s},
        {u"deviceSection"_s, u"Device"_s, u"设备"_s},
        {u"transferSection"_s, u"Transfer"_s, u"传输"_s},
        {u"appearanceSection"_s, u"Appearance"_s, u"外观"_s},
        {u"aboutSection"_s, u"About"_s, u"关于"_s},
        {u"deviceAlias"_s, u"Device Alias"_s, u"设备别名"_s},
        {u"editAlias"_s, u"Edit Device Alias"_s, u"修改设备别名"_s},
        {u"inputAlias"_s, u"Enter device alias"_s, u"输入设备别名"_s},
        {u"fileSaveMode"_s, u"File Save Mode"_s, u"文件保存方式"_s},
        {u"classifyByType"_s, u"Save by Type"_s, u"按类型分类保存"_s},
        {u"classifyByTypeSubtitle"_s,
         u"Images → Downloads/Wispline/Images\nVideos → Downloads/Wispline/Videos\nAudio → Downloads/Wispline/Audio\nOthers → Downloads/Wispline"_s,
         u"图片→Downloads/Wispline/Images\n视频→Downloads/Wispline/Videos\n音频→Downloads/Wispline/Audio\n其他→Downloads/Wispline"_s},
        {u"unifiedToDownload"_s, u"Save to Download Folder"_s, u"统一保存到下载目录"_s},
        {u"unifiedToDownloadSubtitle"_s, u"All files → Downloads/Wispline"_s, u"所有文件→Downloads/Wispline"_s},
        {u"autoReceive"_s, u"Auto Receive"_s, u"自动接收"_s},
        {u"autoReceiveSubtitle"_s, u"Receive files without confirmation"_s, u"无需确认直接接收文件"_s},
        {u"pinProtection"_s, u"PIN Protection"_s, u"PIN 保护"_s},
        {u"pinProtectionSubtitle"_s, u"Require PIN code to receive files"_s, u"接收文件时需要输入 PIN 码"_s},
        {u"theme"_s, u"Theme"_s, u"主题"_s},
        {u"followSystem"_s, u"System"_s, u"跟随系统"_s},
        {u"light"_s, u"Light"_s, u"亮色"_s},
        {u"dark"_s, u"Dark"_s, u"暗色"_s},
        {u"language"_s, u"Language"_s, u"语言"_s},
        {u"version"_s, u"Version"_s, u"版本"_s},
        {u"privacyPolicy"_s, u"Privacy Policy"_s, u"隐私政策"_s},
        {u"privacyPolicyTitle"_s, u"Privacy Policy"_s, u"隐私政策"_s},
        {u"privacyPolicyOpenBrowser"_s,
         u"The privacy policy has been opened in your browser. You can return to the app."_s,
         u"隐私政策已在系统浏览器中打开，可返回应用继续使用。"_s},
        {u"showInFolder"_s, u"Show in Folder"_s, u"在文件夹中显示"_s},
        {u"showInFolderFailed"_s, u"Failed to show the file in folder"_s, u"无法在文件夹中显示该文件"_s},
        {u"openFileFailed"_s, u"Failed to open the file"_s, u"无法打开该文件"_s},
        {u"confirmExitTitle"_s, u"Quit Wispline?"_s, u"退出羽渡 Wispline？"_s},
        {u"confirmExitContent"_s, u"Quitting will stop the app and you will no longer receive files."_s,
         u"退出后应用将停止运行，不再接收文件。"_s},
        {u"confirmExit"_s, u"Quit"_s, u"退出"_s},
        {u"traySection"_s, u"System Tray"_s, u"系统托盘"_s},
        {u"closeToTray"_s, u"Close to tray"_s, u"关闭窗口到托盘"_s},
        {u"closeToTraySubtitle"_s,
         u"When closing the main window, hide to system tray instead. The app keeps running in the background."_s,
         u"关闭主窗口时隐藏到系统托盘，应用在后台继续运行"_s},
        {u"minimizeToTray"_s, u"Minimize to tray"_s, u"最小化到托盘"_s},
        {u"minimizeToTraySubtitle"_s, u"When minimizing, hide to tray without showing the window on the taskbar."_s,
         u"最小化窗口时直接隐藏到托盘，不在任务栏停留"_s},
        {u"privacyPolicyOpenFailed"_s, u"Failed to open the browser. Please visit "_s + privacyPolicyUrl(),
         u"无法打开浏览器，请手动访问 "_s + privacyPolicyUrl()},
        {u"deleteRecord"_s, u"Confirm Delete"_s, u"确认删除"_s},
        {u"deleteRecordConfirm"_s, u"This will remove the record but not delete the local file."_s,
         u"删除后将移除本条记录，但不会删除本地文件。"_s},
        {u"deleteRecordConfirmSubtitle"_s, u""_s, u""_s},
        {u"deleteItem"_s, u"Delete"_s, u"删除"_s},
        {u"receivedFiles"_s, u"Received Files"_s, u"已接收文件"_s},
        {u"noReceivedFiles"_s, u"No received files"_s, u"暂无已接收文件"_s},
        {u"noReceivedFilesSubtitle"_s, u""_s, u""_s},
        {u"settingsSaved"_s, u"Settings saved"_s, u"设置已保存"_s},
        {u"updateAvailableTitle"_s, u"Update Available"_s, u"发现新版本"_s},
        {u"forceUpdateContent"_s, u"A new version is required. Please update to continue using the app."_s,
         u"检测到新版本，需要升级后才能继续使用。请立即更新。"_s},
        {u"optionalUpdateContent"_s, u"A new version @version is available. Update now?"_s,
         u"发现新版本 @version，是否立即更新？"_s},
        {u"updateNow"_s, u"Update Now"_s, u"立即更新"_s},
        {u"updateLater"_s, u"Later"_s, u"稍后再说"_s},
        {u"updateOpenFailed"_s, u"Unable to open the download link, please try again later."_s,
         u"无法打开下载链接，请稍后重试"_s},
        {u"exitApp"_s, u"Exit App"_s, u"退出应用"_s},
        {u"goToAppStore"_s, u"Go to App Store"_s, u"跳转 App Store"_s},
    };
    // Returning a reference is fine because the list is static; buildTable() reads it once for
    // each language.
    return rows;
}

const QList<Row> &extraRows()
{
    static const QList<Row> rows{
        {u"confirmExitTransferContent"_s, u"A transfer is in progress. Quitting now will stop it."_s,
         u"正在传输文件，现在退出会中断传输。"_s},
        {u"incomingOfferMessage"_s, u"@device wants to send you @count files"_s, u"@device 想发送 @count 个文件给你"_s},
        {u"pageNotFound"_s, u"Page not found"_s, u"页面不存在"_s},
        {u"pageComingSoon"_s, u"This page is on its way."_s, u"此页面即将推出。"_s},
        {u"receiveServerUnavailable"_s, u"Receiving is off: @error"_s, u"无法接收文件: @error"_s},
        // What to do about it, and the lasting sign on the home page.
        {u"receivingOffPortHint"_s, u"Close the other program that uses this port, or restart @app."_s,
         u"请关闭占用此端口的其他程序，或重新启动@app。"_s},
        {u"receivingOffRestartHint"_s, u"Restart @app to try again."_s, u"请重新启动@app后再试。"_s},
        {u"receivingOff"_s, u"Receiving is off"_s, u"接收已关闭"_s},
        {u"receivingOffAdvice"_s, u"@reason. @hint"_s, u"@reason。@hint"_s},
        // Waits that end: a PIN asked again, an offer with no answer, offers that arrive during a transfer.
        {u"pinTryAgain"_s, u"The receiver did not accept that PIN. Tries left: @count"_s, u"接收方未接受该 PIN 码，还可尝试 @count 次"_s},
        {u"receiverDidNotAnswer"_s, u"@device did not answer within @minutes min. The offer was withdrawn."_s, u"@device 在 @minutes 分钟内没有应答，已撤回发送请求。"_s},
        {u"offerWithdrawnBySender"_s, u"Offer withdrawn"_s, u"已撤回发送请求"_s},
        {u"viewOffer"_s, u"View"_s, u"查看"_s},
        {u"declineOffer"_s, u"Decline"_s, u"拒绝"_s},
        {u"pinStateOn"_s, u"On"_s, u"已开启"_s},
        {u"pinStateOff"_s, u"Off"_s, u"未开启"_s},
        {u"pinDialogMessage"_s, u"Senders must type this PIN before their files are accepted. Use 4 to 6 characters."_s, u"发送方需要输入此 PIN 码，文件才会被接收。请使用 4 到 6 个字符。"_s},
        {u"pinTurnOn"_s, u"Turn On"_s, u"开启"_s},
        {u"pinTurnOff"_s, u"Turn Off"_s, u"关闭"_s},
        {u"pinLengthInvalid"_s, u"The PIN needs 4 to 6 characters"_s, u"PIN 码需要 4 到 6 个字符"_s},
        {u"refresh"_s, u"Refresh"_s, u"刷新"_s},
        {u"addByAddress"_s, u"Add by Address"_s, u"按地址添加"_s},
        {u"addByAddressTitle"_s, u"Add a Device by Address"_s, u"按地址添加设备"_s},
        {u"addByAddressMessage"_s, u"Enter the IPv4 address of a computer running Wispline. Leave the port empty to use 53317."_s, u"输入运行羽渡的电脑的 IPv4 地址。端口留空则使用 53317。"_s},
        {u"ipAddress"_s, u"IP address"_s, u"IP 地址"_s},
        {u"portOptional"_s, u"Port (optional)"_s, u"端口（可选）"_s},
        {u"addDevice"_s, u"Add"_s, u"添加"_s},
        {u"addByAddressChecking"_s, u"Connecting to @address..."_s, u"正在连接 @address..."_s},
        {u"addByAddressInvalid"_s, u"Enter an IPv4 address such as 192.168.1.20, and a port from 1 to 65535 if you give one."_s, u"请输入 IPv4 地址（如 192.168.1.20），如填写端口须为 1 到 65535。"_s},
        {u"addByAddressNoAnswer"_s, u"No answer from @address. Check that the computer is on and on the same network, and that its firewall lets TCP port @port in."_s, u"@address 没有应答。请确认对方电脑已开机并在同一网络中，且防火墙允许 TCP 端口 @port 进入。"_s},
        {u"addByAddressRefused"_s, u"@address refused the connection on port @port. Wispline is not running there, or it uses another port."_s, u"@address 拒绝了端口 @port 上的连接。对方未运行羽渡，或使用了其他端口。"_s},
        {u"addByAddressNotThisApp"_s, u"The device at @address answered, but it is not Wispline."_s, u"@address 上的设备有应答，但它不是羽渡。"_s},
        {u"addByAddressMismatch"_s, u"The device at @address could not prove its identity: its certificate does not match the fingerprint it states. It was not added."_s, u"@address 上的设备无法证明其身份：其证书与它声明的指纹不符。未添加该设备。"_s},
        {u"addByAddressAdded"_s, u"@device added"_s, u"已添加 @device"_s},
        {u"noDevicesFoundCheck"_s, u"Nothing found. Check that both computers are on the same network and that the firewall lets TCP and UDP port 53317 in, or add the device by its address."_s, u"未发现设备。请确认两台电脑在同一网络中，且防火墙允许 TCP 和 UDP 端口 53317 进入，或按地址添加设备。"_s},
        {u"receivedFileMissing"_s, u"File no longer on disk"_s, u"文件已不在磁盘上"_s},
        {u"receivedFileDescription"_s, u"@name, @time, @size, saved in @path"_s, u"@name，@time，@size，保存于 @path"_s},
        {u"deleteRecordOf"_s, u"Delete the record of @name"_s, u"删除 @name 的记录"_s},
        {u"deviceItemDescription"_s, u"@alias, @subtitle, @status"_s, u"@alias，@subtitle，@status"_s},
        {u"deviceStatusOnline"_s, u"online"_s, u"在线"_s},
        {u"deviceStatusOffline"_s, u"offline"_s, u"离线"_s},
        {u"removeFileNamed"_s, u"Remove @name"_s, u"移除 @name"_s},
        {u"dropFilesHint"_s, u"You can also drop files or folders here from your file manager"_s, u"也可以从文件管理器把文件或文件夹拖到这里"_s},
        {u"notEnoughSpace"_s, u"Not enough free space to save these files"_s, u"可用空间不足，无法保存这些文件"_s},
        {u"offerWithdrawn"_s, u"The sender cancelled the offer"_s, u"发送方已取消发送"_s},
        {u"moreFiles"_s, u"and @count more"_s, u"还有 @count 个"_s},
        {u"senderCancelled"_s, u"The sender cancelled"_s, u"发送方已取消传输"_s},
        {u"senderStoppedResponding"_s, u"The sender stopped responding"_s, u"发送方已停止响应"_s},
        {u"privacyPolicyNoAddress"_s, u"No privacy policy address is set up for this copy of Wispline."_s, u"此羽渡副本未设置隐私政策地址。"_s},
        {u"pinNoticeForReceiver"_s, u"PIN protection is on: the sender must type your PIN before the files come."_s, u"已开启 PIN 保护：发送方输入你的 PIN 码后文件才会传来。"_s},
        {u"thisDeviceAddress"_s, u"Address"_s, u"地址"_s},
        {u"thisDeviceFingerprint"_s, u"Fingerprint"_s, u"指纹"_s},
        {u"showFingerprint"_s, u"Show the fingerprint other devices check"_s, u"显示其他设备核对的指纹"_s},
        {u"fingerprintDialogMessage"_s, u"Other devices see this fingerprint for this computer. Compare it when a send asks you to."_s, u"其他设备看到的本机指纹如下。发送时如被要求核对，请对照此指纹。"_s},
        {u"notKnownYet"_s, u"Not known yet"_s, u"暂不可知"_s},
        {u"keepInterrupted"_s, u"Keep interrupted transfers to resume"_s, u"保留中断的传输以便续传"_s},
        {u"keepInterruptedSubtitle"_s, u"What arrived of a broken transfer is kept for 24 hours; the same sender then sends only the rest."_s, u"中断传输已收到的部分保留 24 小时，同一发送方再次发送时只传剩余部分。"_s},
        {u"deviceFingerprintTip"_s, u"Fingerprint: @fingerprint"_s, u"指纹: @fingerprint"_s},
        {u"savedFiles"_s, u"Saved files"_s, u"已保存的文件"_s},
        {u"openFileNamed"_s, u"Open @name"_s, u"打开 @name"_s},
        {u"showFileInFolder"_s, u"Show @name in its folder"_s, u"在文件夹中显示 @name"_s},
        {u"durationSeconds"_s, u"@seconds s"_s, u"@seconds秒"_s},
        {u"durationMinutes"_s, u"@minutes min @seconds s"_s, u"@minutes分@seconds秒"_s},
        {u"durationHours"_s, u"@hours h @minutes min"_s, u"@hours小时@minutes分"_s},
        {u"devicesFoundOne"_s, u"@count device found"_s, u"发现 @count 台设备"_s},
        {u"filesCountOne"_s, u"@count file"_s, u"@count 个"_s},
        {u"filesSelectedOne"_s, u"@count file selected"_s, u"已选择 @count 个文件"_s},
        {u"recentFilesSubtitleOne"_s, u"@count recent file"_s, u"最近接收 @count 个文件"_s},
        {u"totalFilesOne"_s, u"@count file, total size @size"_s, u"共 @count 个文件，总大小 @size"_s},
        {u"incomingOfferMessageOne"_s, u"@device wants to send you @count file"_s, u"@device 想发送 @count 个文件给你"_s},
        {u"allFiles"_s, u"All files"_s, u"所有文件"_s},
        {u"commonFileKinds"_s, u"Common file types"_s, u"常见文件类型"_s},
        {u"receiveFromBrowser"_s, u"Receive from a browser"_s, u"从浏览器接收"_s},
        {u"shareByLink"_s, u"Share by link"_s, u"通过链接分享"_s},
        {u"shareScanHint"_s, u"Scan the code with a phone, or open the address in a browser on the same network."_s, u"用手机扫描二维码，或在同一网络中的浏览器里打开此地址。"_s},
        {u"shareCertificateNote"_s, u"The browser will warn about the certificate, which this device made itself. Its fingerprint:"_s, u"浏览器会提示证书不受信任，因为证书由本设备自己生成。证书指纹："_s},
        {u"shareQrCode"_s, u"QR code of the address"_s, u"地址的二维码"_s},
        {u"shareAddress"_s, u"Address"_s, u"地址"_s},
        {u"copyShareAddress"_s, u"Copy"_s, u"复制"_s},
        {u"copyShareAddressName"_s, u"Copy address"_s, u"复制地址"_s},
        {u"shareAddressCopied"_s, u"Address copied"_s, u"地址已复制"_s},
        {u"shareVisitors"_s, u"Opened by: @list"_s, u"已打开页面：@list"_s},
        {u"shareNoVisitors"_s, u"No browser has opened the page yet"_s, u"还没有浏览器打开页面"_s},
        {u"stopSharing"_s, u"Stop sharing"_s, u"停止分享"_s},
        {u"hideShare"_s, u"Hide"_s, u"隐藏"_s},
        {u"shareUnavailable"_s, u"Sharing is not possible now: the receive server is not running"_s, u"现在无法分享：接收服务器未运行"_s},
        {u"browserSender"_s, u"Web browser @address"_s, u"网页浏览器 @address"_s},
        {u"selectFolder"_s, u"Select Folder"_s, u"选择文件夹"_s},
        {u"folderSummary"_s, u"@count files, @size"_s, u"@count 个文件，@size"_s},
        {u"folderSummaryOne"_s, u"@count file, @size"_s, u"@count 个文件，@size"_s},
        {u"folderRowDescription"_s, u"@name, folder, @files, @size"_s, u"@name，文件夹，@files，@size"_s},
        {u"folderNotAdded"_s, u"Cannot read @path, so @name was not added"_s, u"无法读取 @path，因此未添加 @name"_s},
        {u"linksSkipped"_s, u"Skipped @count symbolic links (links are not followed): @names"_s, u"已跳过 @count 个符号链接（不跟随链接）：@names"_s},
        {u"linksSkippedOne"_s, u"Skipped @count symbolic link (links are not followed): @names"_s, u"已跳过 @count 个符号链接（不跟随链接）：@names"_s},
        {u"readingFolder"_s, u"Reading @name…"_s, u"正在读取 @name…"_s},
        {u"resumeSend"_s, u"Resume"_s, u"继续发送"_s},
        {u"resumeSendDescription"_s, u"Offer the same files to @device again"_s, u"再次向 @device 发送相同的文件"_s},
        {u"receivedFolderMissing"_s, u"Folder no longer on disk"_s, u"文件夹已不在磁盘上"_s},
        {u"folderFileCount"_s, u"@count files"_s, u"@count 个文件"_s},
        {u"folderFileCountOne"_s, u"@count file"_s, u"@count 个文件"_s},

    };
    return rows;
}

// The kinds of failure in words (l10n failure_texts), for the pages and wispline-cli alike.
const QList<Row> &failureRows()
{
    static const QList<Row> rows{
        {u"failurePinRequired"_s, u"The receiver asks for a PIN"_s, u"接收方需要 PIN 码"_s},
        {u"failureTooManyWrongPins"_s, u"Too many wrong PINs"_s, u"PIN 码错误次数过多"_s},
        {u"failureDeclined"_s, u"The receiver declined"_s, u"对方拒绝了接收"_s},
        {u"failureRefused"_s, u"The receiver refused the transfer"_s, u"对方拒绝了传输请求"_s},
        {u"failureReceiverBusy"_s, u"The receiver is busy, try again later"_s, u"接收方正忙，请稍后再试"_s},
        {u"failureNotEnoughSpace"_s, u"Not enough free space on the receiver"_s, u"接收方可用空间不足"_s},
        {u"failureUnreachable"_s, u"Cannot reach the other device"_s, u"无法连接对方设备"_s},
        {u"failureConnectionLost"_s, u"The connection to the other device was lost"_s, u"与对方设备的连接已中断"_s},
        {u"failureCertificateMismatch"_s, u"The other device's certificate is not the one it announced"_s,
         u"对方设备的证书与其声明的不一致"_s},
        {u"failureFileTooLarge"_s, u"A file was larger than offered"_s, u"文件大于发送时声明的大小"_s},
        {u"failureIncompleteFile"_s, u"A file arrived incomplete"_s, u"文件未完整送达"_s},
        {u"failureDamagedFile"_s, u"A file arrived damaged"_s, u"文件在传输中损坏"_s},
        {u"failureSessionExpired"_s, u"The transfer session expired"_s, u"传输会话已过期"_s},
        {u"failureUnreadableAnswer"_s, u"The other device's answer could not be read"_s, u"无法读取对方设备的回复"_s},
        {u"failurePeerText"_s, u"The other device says"_s, u"对方设备回复"_s},
        {u"failureServiceStopped"_s, u"The transfer service stopped"_s, u"传输服务已停止"_s},
        {u"failureNotDelivered"_s, u"Not delivered"_s, u"未送达"_s},
        {u"failureNoTlsIdentity"_s, u"this device's TLS certificate is not available"_s, u"本机的 TLS 证书不可用"_s},
        {u"failureCannotListen"_s, u"the receive port cannot be opened"_s, u"无法打开接收端口"_s},
    };
    return rows;
}

// wispline-cli's texts. Option names, command words and the lines scripts read are not in here:
// they stay the same in every language.
const QList<Row> &cliRows()
{
    static const QList<Row> rows{
        {u"cliHelp"_s,
         u"wispline-cli @version: send and receive files on the local network.\n\n"
         "usage: wispline-cli COMMAND [OPTIONS]\n\n"
         "Commands:\n"
         "  identity   print this device's record (one JSON line)\n"
         "  receive    receive the files offered to this device\n"
         "  send       send files to a receiver\n"
         "  devices    list the devices found nearby (one JSON line each)\n"
         "  share      offer files to web browsers through an address and a QR code\n\n"
         "Options:\n"
         "  -h, --help     show this help; after a command, that command's help\n"
         "  -V, --version  show the version\n\n"
         "Texts follow the app's language setting, else the system's language."_s,
         u"wispline-cli @version：在局域网内发送和接收文件。\n\n"
         "用法: wispline-cli 命令 [选项]\n\n"
         "命令:\n"
         "  identity   显示本设备信息（一行 JSON）\n"
         "  receive    接收发给本设备的文件\n"
         "  send       向接收方发送文件\n"
         "  devices    列出附近发现的设备（每台一行 JSON）\n"
         "  share      通过地址和二维码向浏览器分享文件\n\n"
         "选项:\n"
         "  -h, --help     显示本帮助；放在命令后显示该命令的帮助\n"
         "  -V, --version  显示版本\n\n"
         "文字语言随应用的语言设置，未设置时随系统语言。"_s},
        {u"cliHelpIdentity"_s,
         u"usage: wispline-cli identity\n\n"
         "Makes this device's identity if it has none and prints this device's record as one JSON line."_s,
         u"用法: wispline-cli identity\n\n"
         "本设备尚无身份时先生成，然后以一行 JSON 显示本设备信息。"_s},
        {u"cliHelpReceive"_s,
         u"usage: wispline-cli receive [--yes] [--once] [--browser] [--alias NAME] [--pin PIN]\n\n"
         "Receives the files other devices offer to this one and prints \"saved PATH\" for each.\n"
         "  --yes         accept every offer without asking\n"
         "  --browser     also receive from web browsers: prints an address and its QR code\n"
         "  --once        end after the first accepted offer\n"
         "  --alias NAME  the name other devices see, for this run\n"
         "  --pin PIN     senders must give this PIN, for this run\n"
         "Without --yes each offer is asked about on the terminal; without a terminal it is declined."_s,
         u"用法: wispline-cli receive [--yes] [--once] [--browser] [--alias 名称] [--pin PIN]\n\n"
         "接收其他设备发来的文件，每个文件显示一行 \"saved 路径\"。\n"
         "  --yes         不询问，接受所有请求\n"
         "  --browser     同时接收浏览器发来的文件：显示地址及其二维码\n"
         "  --once        接受第一个请求并收完后退出\n"
         "  --alias 名称  本次运行时其他设备看到的名称\n"
         "  --pin PIN     本次运行时发送方须提供此 PIN\n"
         "不带 --yes 时在终端上逐个询问；没有终端时拒绝请求。"_s},
        {u"cliHelpSend"_s,
         u"usage: wispline-cli send --to HOST[:PORT] [--fingerprint FP] [--pin PIN] FILE|FOLDER...\n\n"
         "Offers the files to the receiver at HOST and sends them once it accepts. A folder goes\n"
         "with everything below it (symbolic links are skipped).\n"
         "  --to HOST[:PORT]  the receiver (port 53317 when not given)\n"
         "  --fingerprint FP  the receiver's certificate fingerprint; without it the receiver's own\n"
         "                    is learnt and printed, so compare it with the one the receiver shows\n"
         "  --pin PIN         the receiver's PIN; also read from WISPLINE_PIN, or asked on the\n"
         "                    terminal when the receiver wants one"_s,
         u"用法: wispline-cli send --to 主机[:端口] [--fingerprint 指纹] [--pin PIN] 文件|文件夹...\n\n"
         "向位于主机的接收方提供这些文件，对方接受后发送。文件夹连同其中的一切\n"
         "一起发送（跳过符号链接）。\n"
         "  --to 主机[:端口]    接收方（未给端口时为 53317）\n"
         "  --fingerprint 指纹  接收方证书指纹；不给时读取并显示接收方自己的指纹，\n"
         "                      请与接收方显示的指纹核对\n"
         "  --pin PIN           接收方的 PIN；也可放在 WISPLINE_PIN 中，\n"
         "                      接收方需要时也会在终端上询问"_s},
        {u"cliHelpDevices"_s,
         u"usage: wispline-cli devices [--seconds N] [--via multicast|probe|both]\n\n"
         "Looks for devices for N seconds (5 when not given) and prints each as one JSON line.\n"
         "  --via  multicast: listen and announce; probe: ask every address of the subnet once;\n"
         "         both (the default)"_s,
         u"用法: wispline-cli devices [--seconds N] [--via multicast|probe|both]\n\n"
         "搜索设备 N 秒（默认 5 秒），每台设备显示一行 JSON。\n"
         "  --via  multicast：监听并广播；probe：逐个询问子网内的地址一次；\n"
         "         both（默认）"_s},
        {u"cliUnknownCommand"_s, u"unknown command \"@name\""_s, u"未知命令 \"@name\""_s},
        {u"cliUnknownOption"_s, u"unknown option \"@name\""_s, u"未知选项 \"@name\""_s},
        {u"cliMissingValue"_s, u"@name needs a value"_s, u"@name 需要一个值"_s},
        {u"cliBadValue"_s, u"invalid value for @name: \"@value\""_s, u"@name 的值无效: \"@value\""_s},
        {u"cliMissingArgument"_s, u"@name is missing"_s, u"缺少 @name"_s},
        {u"cliUnexpectedArgument"_s, u"unexpected argument \"@name\""_s, u"多余的参数 \"@name\""_s},
        {u"cliTryHelp"_s, u"Run \"wispline-cli @command --help\" for more."_s,
         u"运行 \"wispline-cli @command --help\" 查看详情。"_s},
        {u"cliCannotRead"_s, u"cannot read @path"_s, u"无法读取 @path"_s},
        {u"cliSkippedLink"_s, u"skipped @path: symbolic links are not followed"_s, u"已跳过 @path：不跟随符号链接"_s},
        {u"cliNothingToSend"_s, u"nothing to send: the folders hold no files"_s, u"没有可发送的内容：文件夹中没有文件"_s},
        {u"cliCannotStart"_s, u"cannot start: @error"_s, u"无法启动: @error"_s},
        {u"cliReceiverFingerprint"_s,
         u"Receiver @device (@address) has the fingerprint @fingerprint; compare it with the one the receiver shows."_s,
         u"接收方 @device（@address）的指纹为 @fingerprint，请与接收方显示的指纹核对。"_s},
        {u"cliFingerprintChanged"_s,
         u"Warning: @address was trusted before with another fingerprint (@previous). It may be another device."_s,
         u"警告: @address 之前信任的指纹不同（@previous），可能是另一台设备。"_s},
        {u"cliNotRecording"_s,
         u"Another Wispline instance is using the store: this transfer will not be recorded."_s,
         u"另一个羽渡实例正在使用存储: 本次传输不会被记录。"_s},
        {u"cliPinPrompt"_s, u"PIN for @device: "_s, u"@device 的 PIN: "_s},
        {u"cliReceiverBusyRetrying"_s, u"receiver is busy, retrying in @seconds s"_s, u"接收方正忙，@seconds 秒后重试"_s},
        {u"cliWaitingForAccept"_s, u"Waiting for @device to accept..."_s, u"等待 @device 接受..."_s},
        {u"cliProgress"_s, u"@percent% file @index of @count, @done of @total, @speed, @left left"_s,
         u"@percent% 第 @index/@count 个文件，@done / @total，@speed，剩余 @left"_s},
        {u"cliProgressFile"_s, u"File @index of @count: @name (@size)"_s, u"第 @index/@count 个文件: @name（@size）"_s},
        {u"cliSendSummary"_s, u"@count files, @bytes in @time, @speed on average"_s,
         u"@count 个文件，@bytes，用时 @time，平均 @speed"_s},
        {u"cliSendSummaryOne"_s, u"@count file, @bytes in @time, @speed on average"_s,
         u"@count 个文件，@bytes，用时 @time，平均 @speed"_s},
        {u"cliSendResumed"_s, u"resumed: @bytes were already at the receiver and not sent again"_s,
         u"已续传：接收方已有 @bytes，未重复发送"_s},
        {u"cliSent"_s, u"sent @count file(s) to @device"_s, u"已发送 @count 个文件给 @device"_s},
        {u"cliCancelled"_s, u"cancelled"_s, u"已取消"_s},
        {u"cliTransferFailed"_s, u"transfer failed"_s, u"传输失败"_s},
        {u"cliOffer"_s, u"offer from @device (@address): @count file(s), @bytes bytes@verified@pin"_s,
         u"来自 @device（@address）的请求: @count 个文件，@bytes 字节@verified@pin"_s},
        {u"cliOfferVerified"_s, u", sender verified"_s, u"，发送方已验证"_s},
        {u"cliOfferPin"_s, u", PIN required"_s, u"，需要 PIN"_s},
        {u"cliOfferFile"_s, u"  @name (@size bytes)"_s, u"  @name（@size 字节）"_s},
        {u"cliAcceptQuestion"_s, u"accept? [y/N] "_s, u"接受？[y/N] "_s},
        {u"cliAccepted"_s, u"accepted"_s, u"已接受"_s},
        {u"cliDeclined"_s, u"declined"_s, u"已拒绝"_s},
        {u"cliDeclinedNoTerminal"_s, u"declined: no terminal to ask on and --yes was not given"_s,
         u"已拒绝: 没有可询问的终端，且未指定 --yes"_s},
        {u"cliOfferWithdrawn"_s, u"offer from @device (@address) withdrawn by its sender"_s,
         u"来自 @device（@address）的请求已被发送方撤回"_s},
        {u"cliFileFailed"_s, u"failed @name: @reason"_s, u"失败 @name: @reason"_s},
        {u"cliOfferDone"_s, u"received @received of @count file(s) from @device"_s,
         u"已收到来自 @device 的 @received/@count 个文件"_s},
        {u"cliNotEveryFile"_s, u"not every file arrived: @reason"_s, u"没有收到全部文件: @reason"_s},
        {u"cliCannotReceive"_s, u"cannot receive: @error"_s, u"无法接收: @error"_s},
        {u"cliCannotMakeIdentity"_s, u"cannot make or load this device's identity: @error"_s,
         u"无法生成或读取本设备身份: @error"_s},
        {u"cliHelpShare"_s,
         u"usage: wispline-cli share [--alias NAME] FILE...\n\n"
         "Offers the files to web browsers on the network until interrupted (Ctrl+C): prints an\n"
         "address and its QR code; the page lets a browser download each file.\n"
         "  --alias NAME  the name the page shows, for this run"_s,
         u"用法: wispline-cli share [--alias 名称] 文件...\n\n"
         "向网络中的浏览器分享这些文件，直到被中断（Ctrl+C）：显示地址及其二维码；\n"
         "浏览器打开的页面可下载每个文件。\n"
         "  --alias 名称  本次运行时页面显示的名称"_s},
        {u"cliShareScan"_s, u"scan the code with a phone, or open the address below in a browser on the same network:"_s,
         u"用手机扫描二维码，或在同一网络中的浏览器里打开下面的地址："_s},
        {u"cliShareCertificate"_s,
         u"the browser will warn about the certificate this device made itself; its fingerprint is @fingerprint"_s,
         u"浏览器会提示证书不受信任（证书由本设备自己生成）；其指纹为 @fingerprint"_s},
        {u"cliShareVisitor"_s, u"browser @address opened the page"_s, u"浏览器 @address 打开了页面"_s},
        {u"cliCannotShareFile"_s, u"cannot share @name: not a readable file"_s, u"无法分享 @name：不是可读取的文件"_s},
    };
    return rows;
}

using Column = QString Row::*;

// Turns a row list into the table of one language; column says which, as &Row::english or
// &Row::chinese. Called twice on the same rows, it gives two tables whose key lists are equal in
// content and order, which is what lets a text be switched between languages by key alone.
LocalizationTable buildTable(const QList<Row> &rows, Column column)
{
    LocalizationTable table;
    // The number of rows is known, so both containers get their room at once instead of growing
    // and rehashing while the loop runs.
    table.keys.reserve(rows.size());
    table.texts.reserve(rows.size());
    for (const Row &row : rows) {
        // List and hash are filled in the same step and so cover the same keys. A key given twice
        // would appear twice in this list, while the hash would keep the later text.
        table.keys.append(row.key);
        // Applies the pointer to member to this row: for the row "send", &Row::english yields
        // "Send" and &Row::chinese the Chinese text.
        table.texts.insert(row.key, row.*column);
    }
    return table;
}

// QLocale already maps deprecated language codes to their current ones, so comparing the
// language is comparing the canonical code.
bool isEnglish(const QLocale &locale)
{
    // Territory and script play no part, so en_US and en_GB both count as English. Any language
    // that is not English fails this test and ends up with the Chinese column.
    return locale.language() == QLocale::English;
}

// Picks the table of sharedRows() for a locale. The returned reference stays valid until the
// program ends, so AppLocalizations may keep its address without owning anything.
const LocalizationTable &sharedTable(const QLocale &locale)
{
    // Both languages are built on the first call, whichever one was asked for; later calls, for
    // instance after a change of language, only choose between the two.
    static const LocalizationTable enStrings = buildTable(sharedRows(), &Row::english);
    static const LocalizationTable zhStrings = buildTable(sharedRows(), &Row::chinese);
    // There is no third case and no failure: for a German locale isEnglish() is false and the
    // Chinese table is returned.
    return isEnglish(locale) ? enStrings : zhStrings;
}

// Does for extraRows() what sharedTable() does for the shared rows. The tables stay separate, so
// that keys() and extraKeys() can each report their own list.
const LocalizationTable &extraTable(const QLocale &locale)
{
    // Built on the first call to this function, which the AppLocalizations constructor makes, so
    // the first object created pays for the building and later ones do not.
    static const LocalizationTable enExtra = buildTable(extraRows(), &Row::english);
    static const LocalizationTable zhExtra = buildTable(extraRows(), &Row::chinese);
    // Uses the same test as the other two table functions, which keeps one object from mixing
    // languages between its tables.
    return isEnglish(locale) ? enExtra : zhExtra;
}

const LocalizationTable &cliTable(const QLocale &locale)
{
    static const LocalizationTable enCli = buildTable(failureRows() + cliRows(), &Row::english);
    static const LocalizationTable zhCli = buildTable(failureRows() + cliRows(), &Row::chinese);
    return isEnglish(locale) ? enCli : zhCli;
}

} // namespace

// Settles the language for the three tables at once. After the first object this costs a copy of
// the locale and three pointers, and copies of an object share the same tables. Storing references
// to function-local statics is sound here because they outlive the objects used during the run.
AppLocalizations::AppLocalizations(const QLocale &locale)
    : m_locale(locale)
    , m_table(&sharedTable(locale))
    , m_extraTable(&extraTable(locale))
    , m_cliTable(&cliTable(locale))
{
}

// Gives back the locale as it was passed in, territory included, and not the language of the
// chosen tables. For fr_FR this returns fr_FR although the texts are Chinese, so code that must
// match the texts cannot rely on it alone.
QLocale AppLocalizations::locale() const
{
    return m_locale;
}

// Finds the text for key and puts the values of params in place of their @names. Some callers
// compute the key, as the transfer page does from the cause that ended a task, so a wrong key
// cannot be caught by the compiler; it comes back as the text itself. A parameter whose name does
// not occur changes nothing, and a placeholder without a parameter stays in the result.
QString AppLocalizations::tr(const QString &key, const Params &params) const
{
    // A worked case: incomingOfferMessage starts as "@device wants to send you @count files". With
    // the entries count = 3 and then device = Desk it becomes "@device wants to send you 3 files"
    // and then "Desk wants to send you 3 files".
    QString result;
    // Each lookup uses a const iterator, so a hit costs one search and an existing but empty text
    // still counts as found. Assigning to result shares the string; the table's copy stays
    // untouched because replace() detaches before it writes.
    if (const auto shared = m_table->texts.constFind(key); shared != m_table->texts.cend())
        result = *shared;
    else if (const auto extra = m_extraTable->texts.constFind(key); extra != m_extraTable->texts.cend())
        result = *extra;
    else if (const auto cli = m_cliTable->texts.constFind(key); cli != m_cliTable->texts.cend())
        result = *cli;
    else
        result = key;
    // QString::replace scans left to right without overlap and does not rescan what it inserted;
    // the next entry runs over the result, inserted values included.
    for (const auto &[name, value] : params)
        result.replace(u'@' + name, value);
    // When the key was found nowhere, this is the key itself, and it too has gone through the
    // replacements above.
    return result;
}

// Tells a real text from tr()'s fallback: where this is false, tr() hands back the key. It looks
// in the same three tables as tr() does, so a table added to one has to be added to the other. The
// answer does not depend on the language, since both columns come from the same rows.
bool AppLocalizations::has(const QString &key) const
{
    return m_table->texts.contains(key) || m_extraTable->texts.contains(key) || m_cliTable->texts.contains(key);
}

// Finds the texts that apply at a place in the object tree. Callers must be ready for null, as
// askPinAgain() on the transfer page is: it gives up when no scope encloses the page.
const AppLocalizations *AppLocalizations::of(const QObject *position)
{
    // The search starts with position itself and goes outwards, so the nearest scope wins when
    // scopes are nested. A null position skips the loop and gives null.
    for (const QObject *object = position; object != nullptr; object = object->parent()) {
        // dynamic_cast works from the C++ type alone, so the match does not depend on
        // LocalizationScope having Qt meta-object data, as qobject_cast would.
        if (const auto *scope = dynamic_cast<const LocalizationScope *>(object))
            return &scope->localizations();
    }
    // The root was passed without meeting a scope. There is no default object to fall back on, so
    // the decision is left to the caller.
    return nullptr;
}

// The shared keys in the order of their rows, the same for either language. Being static, it can
// be called without an AppLocalizations object; it builds the shared tables if nothing has done so
// yet.
QStringList AppLocalizations::keys(const QLocale &locale)
{
    return sharedTable(locale).keys;
}

// Covers the keys of extraRows() alone. Code that wants the full set has to join this list with
// keys() and cliKeys(), in the order tr() searches.
QStringList AppLocalizations::extraKeys(const QLocale &locale)
{
    return extraTable(locale).keys;
}

// Returned by value like the two lists above, which is cheap: QStringList shares its data until
// one side changes it.
QStringList AppLocalizations::cliKeys(const QLocale &locale)
{
    return cliTable(locale).keys;
}

// The lookup behind the accessors for shared rows. Unlike tr() it stops after one table and fills
// in no placeholders, so a key from extraRows() or cliRows() would come back as the bare key.
QString AppLocalizations::text(const QString &key) const
{
    // The second argument is the default for a missing key, which gives the same visible fallback
    // as tr().
    return m_table->texts.value(key, key);
}

// clang-format off
QString AppLocalizations::appName() const { return text(u"appName"_s); }
// From here on the accessors follow the order of sharedRows(). Each returns the stored text as it
// is, so any @name in it is still there and has to be replaced by the caller, or by using tr()
// with the same key.
QString AppLocalizations::appSubtitle() const { return text(u"appSubtitle"_s); }
QString AppLocalizations::receive() const { return text(u"receive"_s); }
QString AppLocalizations::send() const { return text(u"send"_s); }
// Same wording as receivedFiles() in both languages, but a key of its own, so that one heading can
// be reworded without the other.
QString AppLocalizations::recentFiles() const { return text(u"recentFiles"_s); }
// Holds @count and is worded for several files; recentFilesSubtitleOne() is the partner for
// exactly one.
QString AppLocalizations::recentFilesSubtitle() const { return text(u"recentFilesSubtitle"_s); }
QString AppLocalizations::emptyRecentFiles() const { return text(u"emptyRecentFiles"_s); }
QString AppLocalizations::scanDevices() const { return text(u"scanDevices"_s); }
QString AppLocalizations::recentDevices() const { return text(u"recentDevices"_s); }
QString AppLocalizations::emptyRecentDevices() const { return text(u"emptyRecentDevices"_s); }
QString AppLocalizations::emptyRecentDevicesSubtitle() const { return text(u"emptyRecentDevicesSubtitle"_s); }
QString AppLocalizations::myDevice() const { return text(u"myDevice"_s); }
QString AppLocalizations::cancel() const { return text(u"cancel"_s); }
QString AppLocalizations::confirm() const { return text(u"confirm"_s); }
QString AppLocalizations::save() const { return text(u"save"_s); }
// The underscore is needed because delete is a reserved word in C++. The key has none, so tr()
// must be given "delete".
QString AppLocalizations::delete_() const { return text(u"delete"_s); }
QString AppLocalizations::close() const { return text(u"close"_s); }
QString AppLocalizations::back() const { return text(u"back"_s); }
QString AppLocalizations::retry() const { return text(u"retry"_s); }
QString AppLocalizations::loading() const { return text(u"loading"_s); }
QString AppLocalizations::error() const { return text(u"error"_s); }
QString AppLocalizations::success() const { return text(u"success"_s); }
QString AppLocalizations::scanning() const { return text(u"scanning"_s); }
QString AppLocalizations::noDevicesFound() const { return text(u"noDevicesFound"_s); }
QString AppLocalizations::noDevicesFoundSubtitle() const { return text(u"noDevicesFoundSubtitle"_s); }
// Contains @count. For a count of 1 there is devicesFoundOne(), which says "device"; this one
// would read "1 devices found".
QString AppLocalizations::devicesFound() const { return text(u"devicesFound"_s); }
QString AppLocalizations::searchFailed() const { return text(u"searchFailed"_s); }
QString AppLocalizations::deviceOffline() const { return text(u"deviceOffline"_s); }
QString AppLocalizations::selectFile() const { return text(u"selectFile"_s); }
// Currently the same text as selectFile() in both languages. They are two rows, so changing one
// leaves the other as it was.
QString AppLocalizations::selectFiles() const { return text(u"selectFiles"_s); }
QString AppLocalizations::emptyFileList() const { return text(u"emptyFileList"_s); }
QString AppLocalizations::emptyFileListSubtitle() const { return text(u"emptyFileListSubtitle"_s); }
// Holds @device. The name goes at the end in both languages, but keeping it as a placeholder
// leaves a translation free to move it.
QString AppLocalizations::sendTo() const { return text(u"sendTo"_s); }
// Contains @count; filesSelectedOne() is the form for a single file.
QString AppLocalizations::filesSelected() const { return text(u"filesSelected"_s); }
QString AppLocalizations::removeFile() const { return text(u"removeFile"_s); }
QString AppLocalizations::fileTypeImage() const { return text(u"fileTypeImage"_s); }
QString AppLocalizations::fileTypeVideo() const { return text(u"fileTypeVideo"_s); }
QString AppLocalizations::fileTypeAudio() const { return text(u"fileTypeAudio"_s); }
QString AppLocalizations::fileTypePdf() const { return text(u"fileTypePdf"_s); }
QString AppLocalizations::fileTypeArchive() const { return text(u"fileTypeArchive"_s); }
QString AppLocalizations::fileTypeOther() const { return text(u"fileTypeOther"_s); }
QString AppLocalizations::selectFileFailed() const { return text(u"selectFileFailed"_s); }
// The permission text for choosing files. needStoragePermissionForReceive() is the one for the
// receiving side, with its own wording.
QString AppLocalizations::needStoragePermission() const { return text(u"needStoragePermission"_s); }
QString AppLocalizations::targetDeviceNotSelected() const { return text(u"targetDeviceNotSelected"_s); }
// The transfer page's title unless its arguments say that it receives, so a page opened without
// arguments shows this one too.
QString AppLocalizations::sending() const { return text(u"sending"_s); }
QString AppLocalizations::receiving() const { return text(u"receiving"_s); }
// The transfer page uses this both on the cancel button and as the spoken name of the back button,
// because both run the same cancelling code. The wording therefore has to make sense for either.
QString AppLocalizations::cancelTransfer() const { return text(u"cancelTransfer"_s); }
// Begins the accessible name of the ring on the transfer page, which adds a colon and the whole
// percentage: at 0.426 it reads "Transfer Progress: 42%".
QString AppLocalizations::transferProgress() const { return text(u"transferProgress"_s); }
// English has "@time remaining" while Chinese puts the time last. That is why the texts carry
// named placeholders: gluing a number to a fixed word would get one of the two orders wrong.
QString AppLocalizations::remainingTime() const { return text(u"remainingTime"_s); }
// On the transfer page this stands in for the file name while there is neither a task nor a first
// file to name.
QString AppLocalizations::preparing() const { return text(u"preparing"_s); }
// The transfer page fetches this before it leaves the router and shows it in the window
// afterwards, so the message appears on the page the user lands on.
QString AppLocalizations::transferCancelled() const { return text(u"transferCancelled"_s); }
QString AppLocalizations::taskCompleted() const { return text(u"taskCompleted"_s); }
QString AppLocalizations::taskFailed() const { return text(u"taskFailed"_s); }
QString AppLocalizations::calculating() const { return text(u"calculating"_s); }
// The last resort for a failed transfer: the transfer page prefers a text for the cause, then the
// task's own error message, and uses this when there is neither.
QString AppLocalizations::transferFailed() const { return text(u"transferFailed"_s); }
QString AppLocalizations::waitingForReceiver() const { return text(u"waitingForReceiver"_s); }
QString AppLocalizations::waitingForReceiverSubtitle() const { return text(u"waitingForReceiverSubtitle"_s); }
QString AppLocalizations::justNow() const { return text(u"justNow"_s); }
QString AppLocalizations::unknownDevice() const { return text(u"unknownDevice"_s); }
// A phrase with @count, such as "3 files", and not to be confused with fileCount(), which is a
// bare label for a figure. filesCountOne() serves a count of 1.
QString AppLocalizations::filesCount() const { return text(u"filesCount"_s); }
// Holds @error. Only the frame around it is translated; the detail appears in whatever language it
// was passed.
QString AppLocalizations::errorWithDetail() const { return text(u"errorWithDetail"_s); }
// This and the next two accessors hold @count. Their short units read the same for one and for
// many, as in "1 min ago" and "5 min ago", so they have no partners ending in One. justNow() has
// no number in it.
QString AppLocalizations::minutesAgo() const { return text(u"minutesAgo"_s); }
QString AppLocalizations::hoursAgo() const { return text(u"hoursAgo"_s); }
QString AppLocalizations::daysAgo() const { return text(u"daysAgo"_s); }
QString AppLocalizations::receiveFile() const { return text(u"receiveFile"_s); }
QString AppLocalizations::wantsToSend() const { return text(u"wantsToSend"_s); }
QString AppLocalizations::fileList() const { return text(u"fileList"_s); }
QString AppLocalizations::waitingForSender() const { return text(u"waitingForSender"_s); }
// Has two placeholders, @count and @size, and both must be filled before it is shown.
// totalFilesOne() is the same sentence for a single file.
QString AppLocalizations::totalFiles() const { return text(u"totalFiles"_s); }
QString AppLocalizations::pinCodeHint() const { return text(u"pinCodeHint"_s); }
QString AppLocalizations::pinCodeRequired() const { return text(u"pinCodeRequired"_s); }
QString AppLocalizations::pinCodeInvalid() const { return text(u"pinCodeInvalid"_s); }
// Worded for the sending side, whose user has to ask for the PIN. pinNoticeForReceiver() describes
// the same protection to the person who set it.
QString AppLocalizations::receiverPinNotice() const { return text(u"receiverPinNotice"_s); }
QString AppLocalizations::enterReceiverPin() const { return text(u"enterReceiverPin"_s); }
// Holds @pin, so the finished text shows the PIN in clear. It is meant for the device that owns
// the PIN, as the word "Your" says.
QString AppLocalizations::yourPin() const { return text(u"yourPin"_s); }
QString AppLocalizations::needStoragePermissionForReceive() const { return text(u"needStoragePermissionForReceive"_s); }
QString AppLocalizations::sendSuccess() const { return text(u"sendSuccess"_s); }
QString AppLocalizations::sendFailed() const { return text(u"sendFailed"_s); }
QString AppLocalizations::receiveSuccess() const { return text(u"receiveSuccess"_s); }
QString AppLocalizations::receiveFailed() const { return text(u"receiveFailed"_s); }
// A label without a placeholder, like totalSize(), duration() and avgSpeed() beside it; the figure
// is a separate text. The wording of a length of time comes from durationSeconds() and its
// neighbours instead.
QString AppLocalizations::fileCount() const { return text(u"fileCount"_s); }
QString AppLocalizations::totalSize() const { return text(u"totalSize"_s); }
QString AppLocalizations::duration() const { return text(u"duration"_s); }
QString AppLocalizations::avgSpeed() const { return text(u"avgSpeed"_s); }
QString AppLocalizations::openFile() const { return text(u"openFile"_s); }
QString AppLocalizations::openFolder() const { return text(u"openFolder"_s); }
QString AppLocalizations::backToHome() const { return text(u"backToHome"_s); }
QString AppLocalizations::backToRetry() const { return text(u"backToRetry"_s); }
QString AppLocalizations::openFileDeveloping() const { return text(u"openFileDeveloping"_s); }
QString AppLocalizations::openFolderDeveloping() const { return text(u"openFolderDeveloping"_s); }
QString AppLocalizations::developing() const { return text(u"developing"_s); }
QString AppLocalizations::functionDeveloping() const { return text(u"functionDeveloping"_s); }
QString AppLocalizations::settings() const { return text(u"settings"_s); }
QString AppLocalizations::deviceSection() const { return text(u"deviceSection"_s); }
QString AppLocalizations::transferSection() const { return text(u"transferSection"_s); }
QString AppLocalizations::appearanceSection() const { return text(u"appearanceSection"_s); }
QString AppLocalizations::aboutSection() const { return text(u"aboutSection"_s); }
QString AppLocalizations::deviceAlias() const { return text(u"deviceAlias"_s); }
QString AppLocalizations::editAlias() const { return text(u"editAlias"_s); }
QString AppLocalizations::inputAlias() const { return text(u"inputAlias"_s); }
QString AppLocalizations::fileSaveMode() const { return text(u"fileSaveMode"_s); }
QString AppLocalizations::classifyByType() const { return text(u"classifyByType"_s); }
// Four lines in one text, separated by line feeds, so the widget showing it must allow several
// lines. The folder names are the same in both languages because they name real paths. This text
// merely describes the layout: if the saving code changes its folders, both columns have to follow
// by hand.
QString AppLocalizations::classifyByTypeSubtitle() const { return text(u"classifyByTypeSubtitle"_s); }
QString AppLocalizations::unifiedToDownload() const { return text(u"unifiedToDownload"_s); }
// Names the same base folder as classifyByTypeSubtitle(), without its subfolders; keep the two in
// step.
QString AppLocalizations::unifiedToDownloadSubtitle() const { return text(u"unifiedToDownloadSubtitle"_s); }
QString AppLocalizations::autoReceive() const { return text(u"autoReceive"_s); }
QString AppLocalizations::autoReceiveSubtitle() const { return text(u"autoReceiveSubtitle"_s); }
QString AppLocalizations::pinProtection() const { return text(u"pinProtection"_s); }
QString AppLocalizations::pinProtectionSubtitle() const { return text(u"pinProtectionSubtitle"_s); }
QString AppLocalizations::theme() const { return text(u"theme"_s); }
// The choice that leaves light or dark to the system. Its text is the single word "System" in
// English, so it depends on its surroundings to be understood.
QString AppLocalizations::followSystem() const { return text(u"followSystem"_s); }
QString AppLocalizations::light() const { return text(u"light"_s); }
QString AppLocalizations::dark() const { return text(u"dark"_s); }
QString AppLocalizations::language() const { return text(u"language"_s); }
QString AppLocalizations::version() const { return text(u"version"_s); }
QString AppLocalizations::privacyPolicy() const { return text(u"privacyPolicy"_s); }
// Reads the same as privacyPolicy() today. The separate key allows a page title to differ from the
// entry that opens it.
QString AppLocalizations::privacyPolicyTitle() const { return text(u"privacyPolicyTitle"_s); }
QString AppLocalizations::privacyPolicyOpenBrowser() const { return text(u"privacyPolicyOpenBrowser"_s); }
QString AppLocalizations::showInFolder() const { return text(u"showInFolder"_s); }
QString AppLocalizations::showInFolderFailed() const { return text(u"showInFolderFailed"_s); }
QString AppLocalizations::openFileFailed() const { return text(u"openFileFailed"_s); }
QString AppLocalizations::confirmExitTitle() const { return text(u"confirmExitTitle"_s); }
// The wording for quitting while nothing is being moved. When a transfer is running,
// confirmExitTransferContent() warns that it will be stopped.
QString AppLocalizations::confirmExitContent() const { return text(u"confirmExitContent"_s); }
QString AppLocalizations::confirmExit() const { return text(u"confirmExit"_s); }
QString AppLocalizations::traySection() const { return text(u"traySection"_s); }
QString AppLocalizations::closeToTray() const { return text(u"closeToTray"_s); }
QString AppLocalizations::closeToTraySubtitle() const { return text(u"closeToTraySubtitle"_s); }
QString AppLocalizations::minimizeToTray() const { return text(u"minimizeToTray"_s); }
QString AppLocalizations::minimizeToTraySubtitle() const { return text(u"minimizeToTraySubtitle"_s); }
// Complete as returned: the policy's address was joined to the text when the rows were built, so
// there is nothing to replace.
QString AppLocalizations::privacyPolicyOpenFailed() const { return text(u"privacyPolicyOpenFailed"_s); }
// Despite the key, this is the heading "Confirm Delete" and not the name of the action;
// deleteItem() holds the plain "Delete".
QString AppLocalizations::deleteRecord() const { return text(u"deleteRecord"_s); }
// States that the local file is kept. Should deleting a record ever remove the file as well, this
// promise has to change in both languages.
QString AppLocalizations::deleteRecordConfirm() const { return text(u"deleteRecordConfirm"_s); }
QString AppLocalizations::deleteRecordConfirmSubtitle() const { return text(u"deleteRecordConfirmSubtitle"_s); }
QString AppLocalizations::deleteItem() const { return text(u"deleteItem"_s); }
QString AppLocalizations::receivedFiles() const { return text(u"receivedFiles"_s); }
QString AppLocalizations::noReceivedFiles() const { return text(u"noReceivedFiles"_s); }
QString AppLocalizations::noReceivedFilesSubtitle() const { return text(u"noReceivedFilesSubtitle"_s); }
QString AppLocalizations::settingsSaved() const { return text(u"settingsSaved"_s); }
QString AppLocalizations::updateAvailableTitle() const { return text(u"updateAvailableTitle"_s); }
// Names no version, unlike optionalUpdateContent(), whose @version the caller has to fill in. The
// two also differ in tone: this one says the app cannot be used further without updating.
QString AppLocalizations::forceUpdateContent() const { return text(u"forceUpdateContent"_s); }
QString AppLocalizations::optionalUpdateContent() const { return text(u"optionalUpdateContent"_s); }
QString AppLocalizations::updateNow() const { return text(u"updateNow"_s); }
QString AppLocalizations::updateLater() const { return text(u"updateLater"_s); }
QString AppLocalizations::updateOpenFailed() const { return text(u"updateOpenFailed"_s); }
QString AppLocalizations::exitApp() const { return text(u"exitApp"_s); }
QString AppLocalizations::goToAppStore() const { return text(u"goToAppStore"_s); }

QString AppLocalizations::confirmExitTransferContent() const { return tr(u"confirmExitTransferContent"_s); }
QString AppLocalizations::incomingOfferMessage() const { return tr(u"incomingOfferMessage"_s); }
QString AppLocalizations::pageNotFound() const { return tr(u"pageNotFound"_s); }
QString AppLocalizations::pageComingSoon() const { return tr(u"pageComingSoon"_s); }
QString AppLocalizations::receiveServerUnavailable() const { return tr(u"receiveServerUnavailable"_s); }
QString AppLocalizations::receivingOffPortHint() const { return tr(u"receivingOffPortHint"_s); }
QString AppLocalizations::receivingOffRestartHint() const { return tr(u"receivingOffRestartHint"_s); }
QString AppLocalizations::receivingOff() const { return tr(u"receivingOff"_s); }
QString AppLocalizations::receivingOffAdvice() const { return tr(u"receivingOffAdvice"_s); }
QString AppLocalizations::pinTryAgain() const { return tr(u"pinTryAgain"_s); }
QString AppLocalizations::receiverDidNotAnswer() const { return tr(u"receiverDidNotAnswer"_s); }
QString AppLocalizations::offerWithdrawnBySender() const { return tr(u"offerWithdrawnBySender"_s); }
QString AppLocalizations::viewOffer() const { return tr(u"viewOffer"_s); }
QString AppLocalizations::declineOffer() const { return tr(u"declineOffer"_s); }
QString AppLocalizations::pinStateOn() const { return tr(u"pinStateOn"_s); }
QString AppLocalizations::pinStateOff() const { return tr(u"pinStateOff"_s); }
QString AppLocalizations::pinDialogMessage() const { return tr(u"pinDialogMessage"_s); }
QString AppLocalizations::pinTurnOn() const { return tr(u"pinTurnOn"_s); }
QString AppLocalizations::pinTurnOff() const { return tr(u"pinTurnOff"_s); }
QString AppLocalizations::pinLengthInvalid() const { return tr(u"pinLengthInvalid"_s); }
QString AppLocalizations::refresh() const { return tr(u"refresh"_s); }
QString AppLocalizations::addByAddress() const { return tr(u"addByAddress"_s); }
QString AppLocalizations::addByAddressTitle() const { return tr(u"addByAddressTitle"_s); }
QString AppLocalizations::addByAddressMessage() const { return tr(u"addByAddressMessage"_s); }
QString AppLocalizations::ipAddress() const { return tr(u"ipAddress"_s); }
QString AppLocalizations::portOptional() const { return tr(u"portOptional"_s); }
QString AppLocalizations::addDevice() const { return tr(u"addDevice"_s); }
QString AppLocalizations::addByAddressChecking() const { return tr(u"addByAddressChecking"_s); }
QString AppLocalizations::addByAddressInvalid() const { return tr(u"addByAddressInvalid"_s); }
QString AppLocalizations::addByAddressNoAnswer() const { return tr(u"addByAddressNoAnswer"_s); }
QString AppLocalizations::addByAddressRefused() const { return tr(u"addByAddressRefused"_s); }
QString AppLocalizations::addByAddressNotThisApp() const { return tr(u"addByAddressNotThisApp"_s); }
QString AppLocalizations::addByAddressMismatch() const { return tr(u"addByAddressMismatch"_s); }
QString AppLocalizations::addByAddressAdded() const { return tr(u"addByAddressAdded"_s); }
QString AppLocalizations::noDevicesFoundCheck() const { return tr(u"noDevicesFoundCheck"_s); }
QString AppLocalizations::receivedFileMissing() const { return tr(u"receivedFileMissing"_s); }
QString AppLocalizations::receivedFileDescription() const { return tr(u"receivedFileDescription"_s); }
QString AppLocalizations::deleteRecordOf() const { return tr(u"deleteRecordOf"_s); }
QString AppLocalizations::deviceItemDescription() const { return tr(u"deviceItemDescription"_s); }
QString AppLocalizations::deviceStatusOnline() const { return tr(u"deviceStatusOnline"_s); }
QString AppLocalizations::deviceStatusOffline() const { return tr(u"deviceStatusOffline"_s); }
QString AppLocalizations::removeFileNamed() const { return tr(u"removeFileNamed"_s); }
QString AppLocalizations::dropFilesHint() const { return tr(u"dropFilesHint"_s); }
QString AppLocalizations::notEnoughSpace() const { return tr(u"notEnoughSpace"_s); }
QString AppLocalizations::offerWithdrawn() const { return tr(u"offerWithdrawn"_s); }
QString AppLocalizations::moreFiles() const { return tr(u"moreFiles"_s); }
QString AppLocalizations::senderCancelled() const { return tr(u"senderCancelled"_s); }
QString AppLocalizations::senderStoppedResponding() const { return tr(u"senderStoppedResponding"_s); }
QString AppLocalizations::privacyPolicyNoAddress() const { return tr(u"privacyPolicyNoAddress"_s); }
QString AppLocalizations::pinNoticeForReceiver() const { return tr(u"pinNoticeForReceiver"_s); }
QString AppLocalizations::thisDeviceAddress() const { return tr(u"thisDeviceAddress"_s); }
QString AppLocalizations::thisDeviceFingerprint() const { return tr(u"thisDeviceFingerprint"_s); }
QString AppLocalizations::showFingerprint() const { return tr(u"showFingerprint"_s); }
QString AppLocalizations::fingerprintDialogMessage() const { return tr(u"fingerprintDialogMessage"_s); }
QString AppLocalizations::notKnownYet() const { return tr(u"notKnownYet"_s); }
QString AppLocalizations::keepInterrupted() const { return tr(u"keepInterrupted"_s); }
QString AppLocalizations::keepInterruptedSubtitle() const { return tr(u"keepInterruptedSubtitle"_s); }
QString AppLocalizations::deviceFingerprintTip() const { return tr(u"deviceFingerprintTip"_s); }
QString AppLocalizations::savedFiles() const { return tr(u"savedFiles"_s); }
QString AppLocalizations::openFileNamed() const { return tr(u"openFileNamed"_s); }
QString AppLocalizations::showFileInFolder() const { return tr(u"showFileInFolder"_s); }
QString AppLocalizations::durationSeconds() const { return tr(u"durationSeconds"_s); }
QString AppLocalizations::durationMinutes() const { return tr(u"durationMinutes"_s); }
QString AppLocalizations::durationHours() const { return tr(u"durationHours"_s); }
QString AppLocalizations::devicesFoundOne() const { return tr(u"devicesFoundOne"_s); }
QString AppLocalizations::filesCountOne() const { return tr(u"filesCountOne"_s); }
QString AppLocalizations::filesSelectedOne() const { return tr(u"filesSelectedOne"_s); }
QString AppLocalizations::recentFilesSubtitleOne() const { return tr(u"recentFilesSubtitleOne"_s); }
QString AppLocalizations::totalFilesOne() const { return tr(u"totalFilesOne"_s); }
QString AppLocalizations::incomingOfferMessageOne() const { return tr(u"incomingOfferMessageOne"_s); }
QString AppLocalizations::allFiles() const { return tr(u"allFiles"_s); }
QString AppLocalizations::commonFileKinds() const { return tr(u"commonFileKinds"_s); }
QString AppLocalizations::receiveFromBrowser() const { return tr(u"receiveFromBrowser"_s); }
QString AppLocalizations::shareByLink() const { return tr(u"shareByLink"_s); }
QString AppLocalizations::shareScanHint() const { return tr(u"shareScanHint"_s); }
QString AppLocalizations::shareCertificateNote() const { return tr(u"shareCertificateNote"_s); }
QString AppLocalizations::shareQrCode() const { return tr(u"shareQrCode"_s); }
QString AppLocalizations::shareAddress() const { return tr(u"shareAddress"_s); }
QString AppLocalizations::copyShareAddress() const { return tr(u"copyShareAddress"_s); }
QString AppLocalizations::copyShareAddressName() const { return tr(u"copyShareAddressName"_s); }
QString AppLocalizations::shareAddressCopied() const { return tr(u"shareAddressCopied"_s); }
QString AppLocalizations::shareVisitors() const { return tr(u"shareVisitors"_s); }
QString AppLocalizations::shareNoVisitors() const { return tr(u"shareNoVisitors"_s); }
QString AppLocalizations::stopSharing() const { return tr(u"stopSharing"_s); }
QString AppLocalizations::hideShare() const { return tr(u"hideShare"_s); }
QString AppLocalizations::shareUnavailable() const { return tr(u"shareUnavailable"_s); }
QString AppLocalizations::browserSender() const { return tr(u"browserSender"_s); }
QString AppLocalizations::selectFolder() const { return tr(u"selectFolder"_s); }
QString AppLocalizations::folderSummary() const { return tr(u"folderSummary"_s); }
QString AppLocalizations::folderSummaryOne() const { return tr(u"folderSummaryOne"_s); }
QString AppLocalizations::folderRowDescription() const { return tr(u"folderRowDescription"_s); }
QString AppLocalizations::folderNotAdded() const { return tr(u"folderNotAdded"_s); }
QString AppLocalizations::linksSkipped() const { return tr(u"linksSkipped"_s); }
QString AppLocalizations::linksSkippedOne() const { return tr(u"linksSkippedOne"_s); }
QString AppLocalizations::readingFolder() const { return tr(u"readingFolder"_s); }
QString AppLocalizations::resumeSend() const { return tr(u"resumeSend"_s); }
QString AppLocalizations::resumeSendDescription() const { return tr(u"resumeSendDescription"_s); }
QString AppLocalizations::receivedFolderMissing() const { return tr(u"receivedFolderMissing"_s); }
QString AppLocalizations::folderFileCount() const { return tr(u"folderFileCount"_s); }
QString AppLocalizations::folderFileCountOne() const { return tr(u"folderFileCountOne"_s); }
// clang-format on

} // namespace wispline
