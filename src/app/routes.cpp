#include "app/routes.h"

#include "app/navigation_args.h"
#include "app/page.h"
#include "app/not_found_page.h"
#include "features/settings/settings_page.h"
#include "features/devices/devices_page.h"
#include "features/file_picker/file_picker_page.h"
#include "features/receive/receive_page.h"
#include "features/received_files/received_files_page.h"
#include "features/home/home_page.h"
#include "features/complete/complete_page.h"
#include "features/transfer/transfer_page.h"
#include "features/settings/privacy_policy_page.h"

namespace wispline {

namespace {
// A page given an argument of another kind is built without one.
template <typename T>
std::optional<T> argumentOf(const std::any &argument)
{
    // The pointer form of any_cast gives null instead of throwing. The stored type must match
    // exactly: a std::any holding a std::optional<DeviceInfo> is not read as a DeviceInfo.
    if (const T *value = std::any_cast<T>(&argument))
        return *value;
    return std::nullopt;
}
} // namespace

QStringList routes::all()
{
    return {home, devices, receivedFiles, filePicker, transfer, receive, complete, settings, privacyPolicy};
}

Page *buildRoutePage(PageContext context, const QString &path, const std::any &argument, QWidget *parent)
{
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
    if (path == routes::filePicker)
        return new FilePickerPage(context, argumentOf<DeviceInfo>(argument), parent);
    if (path == routes::receive) {
        const std::optional<ReceivePageArgs> args = argumentOf<ReceivePageArgs>(argument);
        return new ReceivePage(context, args ? args->request : std::nullopt, parent,
                               args && args->acceptAutomatically);
    }
    if (path == routes::transfer)
        return new TransferPage(context, argumentOf<TransferPageArgs>(argument), parent);
    if (path == routes::complete)
        return new CompletePage(context, argumentOf<CompletePageArgs>(argument), parent);
    return new NotFoundPage(context, parent);
}

} // namespace wispline
