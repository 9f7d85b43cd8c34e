#pragma once

#include <QList>
#include <qcoro/qcorotask.h>

#include "app/page.h"
#include "core/utils/clock.h"
#include "core/utils/failure.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace wispline {

class ActionTile;
class ClickableCard;
class IconButton;
struct DeviceRecord;

// The page at "/": the product's name, the receive and send actions, the received-files entry
// with its count, and the recent devices, each starting a send with one tap. After its first frame
// it asks the update service once whether a newer version exists.
class HomePage final : public Page {
    Q_OBJECT
public:
    HomePage(PageContext context, QWidget *parent);

    void retranslate() override;
    void refreshLook() override;
    QWidget *firstFocus() const override;
    // Receiving is off for this run (the receive server did not start): a lasting sign under the
    // title says so, its description why and what to do. Null: no sign.
    void setReceivingOff(const std::optional<Failure> &failure);

    // "Just now", "@count min ago", "@count h ago", "@count d ago", then the date (yyyy-MM-dd, local).

    bool updateCheckStarted() const { return m_updateCheckStarted; }

private:
    // The page scrolls as a whole; returns the widget its sections go in.
    QWidget *buildScrollingContent();
    void buildHeader(QWidget *content, QVBoxLayout *column);
    void buildActions(QWidget *content, QVBoxLayout *column);
    void buildReceivedFilesCard(QWidget *content, QVBoxLayout *column);
    void buildRecentDevices(QWidget *content, QVBoxLayout *column);
    // Re-reads both stores and rebuilds what they show.
    void refresh();
    void openRecentDevice(const DeviceRecord &record);
    QCoro::Task<> _checkUpdate();

    QLabel *m_title;
    QLabel *m_receivingOff = nullptr;
    std::optional<Failure> m_receivingOffFailure;
    QLabel *m_subtitle;
    IconButton *m_settingsButton;
    ActionTile *m_receiveTile;
    ActionTile *m_sendTile;
    ClickableCard *m_receivedFilesCard;
    QLabel *m_receivedFilesTitle;
    QLabel *m_receivedFilesSubtitle;
    QLabel *m_chevron;
    QLabel *m_recentDevicesTitle;
    QPushButton *m_scanButton;
    QVBoxLayout *m_deviceList;
    QList<QWidget *> m_deviceItems;
    bool m_updateCheckStarted = false;
};

} // namespace wispline
