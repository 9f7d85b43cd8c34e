#pragma once

#include "core/network/protocol/models.h"
#include "shared/widgets/clickable_card.h"

class QLabel;

namespace wispline {

class AppLocalizations;
class TintedIcon;

// One found device on the devices page: its kind's icon, alias, model (or address), an online dot
// and, when it is the one last chosen, a border in the primary colour.
class DeviceItem final : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSquare = 44;
    static constexpr int dotSide = 10;

    explicit DeviceItem(QWidget *parent = nullptr);

    void show(const DeviceInfo &device, bool selected, const AppLocalizations &texts);
    const DeviceInfo &device() const { return m_device; }
    bool isSelected() const { return m_selected; }
    bool isOnline() const { return m_online; }
    QString subtitle() const;
    ClickableCard *card() const { return m_card; }

    Q_SIGNAL void activated();

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshLook();

    ClickableCard *m_card;
    TintedIcon *m_icon;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_dot;
    DeviceInfo m_device;
    bool m_selected = false;
    bool m_online = false;
};

} // namespace wispline
