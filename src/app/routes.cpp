#include "app/routes.h"

#include "app/navigation_args.h"
#include "app/page.h"
#include "app/placeholder_page.h"
#include "features/settings/settings_page.h"
#include "features/devices/devices_page.h"
#include "features/file_picker/file_picker_page.h"
#include "features/receive/receive_page.h"
#include "features/received_files/received_files_page.h"
#include "features/home/home_page.h"
#include "features/settings/privacy_policy_page.h"

namespace wispline {

QStringList routes::all()
{
    return {home, devices, receivedFiles, filePicker, transfer, receive, complete, settings, privacyPolicy};
}

Page *buildRoutePage(PageContext context, const QString &path, const std::any &argument, QWidget *parent)
{
    // Each route shows a placeholder until its page is built; the placeholder keeps the argument
    // it was given, so the hand-over between pages can already be followed.
    if (path == routes::settings)
        return new SettingsPage(context, parent);
    if (path == routes::devices)
        return new DevicesPage(context, parent);
    if (path == routes::receivedFiles)
        return new ReceivedFilesPage(context, parent);
    if (path == routes::home)
        return new HomePage(context, parent);
    if (path == routes::privacyPolicy)
        return new PrivacyPolicyPage(context, parent);
    if (path == routes::filePicker) {
        const auto *device = std::any_cast<DeviceInfo>(&argument);
        return new FilePickerPage(context, device ? std::optional<DeviceInfo>(*device) : std::nullopt, parent);
    }
    if (path == routes::receive) {
        const auto *args = std::any_cast<ReceivePageArgs>(&argument);
        return new ReceivePage(context, args ? args->request : std::nullopt, parent);
    }
    if (routes::all().contains(path))
        return new PlaceholderPage(context, path, argument, parent);
    return new PlaceholderPage(context, QString(), argument, parent);
}

} // namespace wispline
