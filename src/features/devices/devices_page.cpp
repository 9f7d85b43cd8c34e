#include "features/devices/devices_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/router.h"
#include "app/routes.h"
#include "core/network/discovery/discovered_devices_feed.h"
#include "core/network/discovery_service.h"
#include "core/providers/provider_registry.h"
#include "core/storage/device_history.h"
#include "core/storage/storage_providers.h"
#include "core/utils/clock.h"
#include "core/utils/display_text.h"
#include "features/devices/add_device_dialog.h"
#include "features/devices/device_item.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/app_icons.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/radar_widget.h"
#include "shared/widgets/scroll_column.h"
#include "shared/widgets/secondary_label.h"
#include "shared/widgets/tinted_icon.h"
#include "shared/widgets/title_bar.h"
#include "shared/widgets/transient_message.h"
#include "l10n/formatting.h"

namespace wispline {

namespace {
constexpr int emptyIconSide = 72;
// Used by the empty note, the list and the bottom block alike, so that their edges line up.
constexpr int sideMargin = 24;
} // namespace

DevicesPage::DevicesPage(PageContext context, QWidget *parent)
    : Page(context, parent, Chrome::titleBar)
    , m_discovery(&registry().discoveryService())
    , m_feed(registry().discoveredDevices())
{
    addTitleBarButtons();
    QVBoxLayout *layout = pageLayout();
    buildRadar(layout);
    buildDeviceArea(layout);
    buildAddByAddress(layout);

    connect(&m_feed, &DiscoveredDevicesFeed::changed, this, &DevicesPage::rebuild);
    connect(m_discovery, &DiscoveryService::scanFinished, this, &DevicesPage::rebuild);
    m_discovery->startScanning();
    retranslate();
}

void DevicesPage::addTitleBarButtons()
{
    m_refresh = new IconButton(AppIcon::refresh, QString(), titleBar());
    m_refresh->setObjectName(QStringLiteral("DevicesRefresh"));
    // A receiver that came up after the first scan and is not searching itself announces
    // nothing: only a new scan finds it.
    connect(m_refresh, &IconButton::clicked, this, [this] {
        m_feed.resubscribe();
        if (m_discovery)
            m_discovery->startScanning();
    });
    titleBar()->addTrailingWidget(m_refresh);
    m_settings = new IconButton(AppIcon::gear, QString(), titleBar());
    m_settings->setObjectName(QStringLiteral("DevicesSettings"));
    connect(m_settings, &IconButton::clicked, this, [this] { router().push(routes::settings); });
    titleBar()->addTrailingWidget(m_settings);
}

void DevicesPage::buildRadar(QVBoxLayout *layout)
{
    auto *radarArea = new QWidget(this);
    radarArea->setFixedHeight(radarAreaHeight);
    auto *radarRow = new QHBoxLayout(radarArea);
    radarRow->setContentsMargins(0, 0, 0, 0);
    m_radar = new RadarWidget(radarArea);
    m_radar->setObjectName(QStringLiteral("Radar"));
    m_radar->setMaximumSize(RadarWidget::preferredSide, radarAreaHeight);
    m_radar->setMinimumHeight(radarAreaHeight);
    radarRow->addWidget(m_radar, 0, Qt::AlignHCenter);
    layout->addWidget(radarArea);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("DevicesStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_status->setProperty("secondary", true);
    layout->addWidget(m_status);
    layout->addSpacing(12);
}

// Four states in one place: waiting, nothing found, the list, a failure.
void DevicesPage::buildDeviceArea(QVBoxLayout *layout)
{
    m_area = new QStackedWidget(this);
    m_spinner = new QProgressBar(m_area);
    m_spinner->setObjectName(QStringLiteral("DevicesWaiting"));
    m_spinner->setRange(0, 0); // busy: it moves without a value
    m_spinner->setTextVisible(false);
    m_spinner->setMaximumWidth(160);
    auto *spinnerPage = new QWidget(m_area);
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_area->addWidget(spinnerPage);

    m_empty = new QWidget(m_area);
    m_empty->setObjectName(QStringLiteral("DevicesEmpty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(sideMargin, 0, sideMargin, 0);
    emptyLayout->addStretch(1);
    m_emptyIcon = new TintedIcon(AppIcon::devices, &AppColors::textSecondary, emptyIconSide, emptyIconSide, 0, m_empty);
    m_emptyIcon->setTintAlpha(0); // the icon alone
    emptyLayout->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    m_emptyTitle = makeSecondaryLabel(QStringLiteral("titleMedium"), m_empty);
    emptyLayout->addWidget(m_emptyTitle);
    m_emptySubtitle = makeSecondaryLabel(QStringLiteral("bodySmall"), m_empty);
    emptyLayout->addWidget(m_emptySubtitle);
    emptyLayout->addStretch(1);
    m_area->addWidget(m_empty);

    auto *scroll = new ScrollColumn(QMargins(sideMargin, 0, sideMargin, 8), 10, m_area);
    scroll->setObjectName(QStringLiteral("DevicesList"));
    m_listPage = scroll->column();
    m_listLayout = scroll->columnLayout();
    m_area->addWidget(scroll);

    m_error = new QLabel(m_area);
    m_error->setObjectName(QStringLiteral("DevicesError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_area->addWidget(m_error);
    layout->addWidget(m_area, 1);
}

void DevicesPage::buildAddByAddress(QVBoxLayout *layout)
{
    auto *bottom = new QVBoxLayout;
    bottom->setContentsMargins(sideMargin, 8, sideMargin, 20);
    bottom->setSpacing(8);
    m_scanHint = new QLabel(this);
    m_scanHint->setObjectName(QStringLiteral("DevicesScanHint"));
    m_scanHint->setAlignment(Qt::AlignCenter);
    m_scanHint->setWordWrap(true);
    m_scanHint->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_scanHint->setProperty("secondary", true);
    bottom->addWidget(m_scanHint);
    m_addByAddress = new QPushButton(this);
    m_addByAddress->setObjectName(QStringLiteral("DevicesAddByAddress"));
    m_addByAddress->setProperty("outlined", true);
    m_addByAddress->setFocusPolicy(Qt::StrongFocus);
    connect(m_addByAddress, &QPushButton::clicked, this, &DevicesPage::openAddDialog);
    bottom->addWidget(m_addByAddress, 0, Qt::AlignHCenter);
    TransientMessage::keepClear(m_addByAddress);
    layout->addLayout(bottom);
}

DevicesPage::~DevicesPage()
{
    // Leaving the stack ends the search; the pages pushed over this one keep it running.
    if (m_discovery)
        m_discovery->stopScanning();
}

// Returns the page now on top of the stack, so the result changes with the feed's state and should
// not be kept.
QWidget *DevicesPage::deviceArea() const
{
    return m_area->currentWidget();
}

void DevicesPage::retranslate()
{
    const AppLocalizations &t = l10n();
    setTitleTexts(t.appName(), t.back());
    m_refresh->setName(t.refresh());
    m_settings->setName(t.settings());
    m_emptyTitle->setText(t.noDevicesFound());
    m_emptySubtitle->setText(t.noDevicesFoundSubtitle());
    m_scanHint->setText(t.noDevicesFoundCheck());
    m_addByAddress->setText(t.addByAddress());
    m_addByAddress->setAccessibleName(t.addByAddress());
    m_spinner->setAccessibleName(t.scanning());
    rebuild();
}

void DevicesPage::rebuild()
{
    const AppLocalizations &t = l10n();
    const DiscoveredDevicesFeed::State state = m_feed.state();
    const QList<DeviceInfo> devices =
        state == DiscoveredDevicesFeed::State::data ? m_feed.devices() : QList<DeviceInfo>();

    m_radar->setDeviceCount(static_cast<int>(devices.size()));
    m_radar->setScanning(state != DiscoveredDevicesFeed::State::error);

    if (state == DiscoveredDevicesFeed::State::error)
        m_status->setText(t.searchFailed());
    else if (devices.isEmpty())
        m_status->setText(t.scanning());
    else
        m_status->setText(format::counted(t, QStringLiteral("devicesFound"), devices.size()));

    m_error->setText(t.tr(QStringLiteral("errorWithDetail"), {{QStringLiteral("error"), oneLineDisplayText(m_feed.error())}}));

    // Items are reused where they stand, so keyboard focus survives the list arriving every 3 s.
    while (m_items.size() > devices.size())
        delete m_items.takeLast();
    while (m_items.size() < devices.size()) {
        auto *item = new DeviceItem(m_listPage);
        connect(item, &DeviceItem::activated, this, [this, item] { choose(item->device()); });
        m_listLayout->insertWidget(static_cast<int>(m_items.size()), item);
        m_items.append(item);
    }
    for (qsizetype i = 0; i < devices.size(); ++i)
        m_items[i]->show(devices[i], m_selected && m_selected->address == devices[i].address, t);

    switch (state) {
    case DiscoveredDevicesFeed::State::waiting:
        m_area->setCurrentIndex(0);
        break;
    case DiscoveredDevicesFeed::State::data:
        m_area->setCurrentIndex(devices.isEmpty() ? 1 : 2);
        break;
    case DiscoveredDevicesFeed::State::error:
        m_area->setCurrentIndex(3);
        break;
    }
    // Once a whole scan has come back empty, say what usually stands in the way.
    m_scanHint->setVisible(state == DiscoveredDevicesFeed::State::data && devices.isEmpty() && m_discovery
                           && m_discovery->hasFinishedScan());
}

void DevicesPage::choose(const DeviceInfo &device)
{
    // Stored before rebuild(), which compares this address with each device to place the border.
    m_selected = device;
    rebuild();
    // A copy carries the list's change signal, so the home page hears of it too.
    DeviceHistoryRepository history = registry().deviceHistoryRepository().state();
    history.addRecord(DeviceRecord::fromDeviceInfo(device, Clock::system().now()));
    router().push(routes::filePicker, device);
}

// Allows one dialog at a time. The dialog deletes itself when it closes and nothing here resets
// m_addDialog, so that member has to turn null by itself, as a QPointer does.
void DevicesPage::openAddDialog()
{
    if (m_addDialog || !m_discovery)
        return;
    m_addDialog = new AddDeviceDialog(this, *m_discovery, l10n());
    // Connecting after the dialog has opened is early enough, because added() follows only from
    // input that the event loop delivers later. The handler only reports the new device; the list
    // itself changes through the feed.
    connect(m_addDialog, &AddDeviceDialog::added, this, [this](const DeviceInfo &device) {
        TransientMessage::show(this, l10n().tr(QStringLiteral("addByAddressAdded"),
                                               {{QStringLiteral("device"), oneLineDisplayText(device.alias)}}));
    });
}

} // namespace wispline
