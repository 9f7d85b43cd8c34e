#pragma once

#include <optional>

#include <QList>
#include <QPointer>

#include "app/page.h"
#include "features/devices/add_device_dialog.h"
#include "core/network/protocol/models.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace wispline {


class DeviceItem;
class DiscoveredDevicesFeed;
class DiscoveryService;
class IconButton;
class RadarWidget;
class TintedIcon;

// Where a send begins: scanning runs while the page is on the stack, the radar shows it, and the
// found devices are listed; choosing one records it as a recent device and opens the file picker.
// A device that multicast cannot reach can be added by its address.
class DevicesPage final : public Page {
    Q_OBJECT
public:
    static constexpr int radarAreaHeight = 280;

    DevicesPage(PageContext context, QWidget *parent);
    ~DevicesPage() override;

    void retranslate() override;

    // What the page shows, for tests and screen readers alike.
    RadarWidget *radar() const { return m_radar; }
    QLabel *statusLine() const { return m_status; }
    QList<DeviceItem *> items() const { return m_items; }
    const std::optional<DeviceInfo> &selectedDevice() const { return m_selected; }
    // Which of waiting, empty, list, error the device area shows.
    QWidget *deviceArea() const;
    QLabel *scanHint() const { return m_scanHint; }
    QPushButton *addByAddressButton() const { return m_addByAddress; }
    IconButton *refreshButton() const { return m_refresh; }
    AddDeviceDialog *addDeviceDialog() const { return m_addDialog; }

private:
    void addTitleBarButtons();
    void buildRadar(QVBoxLayout *layout);
    void buildDeviceArea(QVBoxLayout *layout);
    void buildAddByAddress(QVBoxLayout *layout);
    void rebuild();
    void choose(const DeviceInfo &device);
    void openAddDialog();

    QPointer<DiscoveryService> m_discovery;
    DiscoveredDevicesFeed &m_feed;
    IconButton *m_refresh;
    IconButton *m_settings;
    RadarWidget *m_radar;
    QLabel *m_status;
    QStackedWidget *m_area;
    QProgressBar *m_spinner;
    QWidget *m_empty;
    TintedIcon *m_emptyIcon;
    QLabel *m_emptyTitle;
    QLabel *m_emptySubtitle;
    QWidget *m_listPage;
    QVBoxLayout *m_listLayout;
    QLabel *m_error;
    QLabel *m_scanHint;
    QPushButton *m_addByAddress;
    QList<DeviceItem *> m_items;
    std::optional<DeviceInfo> m_selected;
    QPointer<AddDeviceDialog> m_addDialog;
};

} // namespace wispline
