#include "features/devices/device_item.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/utils/display_text.h"
#include "l10n/app_localizations.h"
#include "shared/theme/app_colors.h"
#include "shared/widgets/app_icons.h"
#include "shared/widgets/tinted_icon.h"

namespace wispline {

namespace {
constexpr int iconSide = 24;
constexpr int iconRadius = 12;

// Any type other than mobile and desktop gets the globe.
AppIcon iconFor(DeviceType type)
{
    switch (type) {
    case DeviceType::mobile:
        return AppIcon::phone;
    case DeviceType::desktop:
        return AppIcon::computer;
    default:
        return AppIcon::globe;
    }
}

} // namespace

DeviceItem::DeviceItem(QWidget *parent)
    : QWidget(parent)
    , m_card(new ClickableCard(this))
    , m_icon(new TintedIcon(AppIcon::computer, &AppColors::primary, iconSquare, iconSide, iconRadius, m_card))
    , m_title(new QLabel(m_card))
    , m_subtitle(new QLabel(m_card))
    , m_dot(new QLabel(m_card))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card);
    auto *row = new QHBoxLayout(m_card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    row->addWidget(m_icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setProperty("textStyle", QStringLiteral("titleMedium"));
    m_subtitle->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_subtitle->setProperty("secondary", true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_dot->setFixedSize(dotSide, dotSide);
    row->addWidget(m_dot);
    connect(m_card, &ClickableCard::activated, this, &DeviceItem::activated);
}

// Returns the peer's texts as they came. show() passes the result through oneLineDisplayText()
// before displaying it, and any other caller that displays it has to do the same.
QString DeviceItem::subtitle() const
{
    // The address tells apart machines of the same model and name.
    if (m_device.modelName.isEmpty())
        return m_device.address;
    return m_device.modelName + QStringLiteral(" · ") + m_device.address;
}

// May be called again with another device, which replaces the previous one completely. It hides
// QWidget::show(), so the plain call without arguments is not available on a DeviceItem. The
// online state is read once here and does not change until the next call.
void DeviceItem::show(const DeviceInfo &device, bool selected, const AppLocalizations &texts)
{
    // Stored first, because subtitle() and refreshLook() read the members and not the arguments.
    m_device = device;
    m_selected = selected;
    m_online = device.isOnline();
    // A peer names itself: keep its texts on one line and free of hidden controls.
    m_title->setText(oneLineDisplayText(device.alias));
    m_subtitle->setText(oneLineDisplayText(subtitle()));
    m_card->setAccessibleName(texts.tr(QStringLiteral("deviceItemDescription"),
                                       {{QStringLiteral("alias"), oneLineDisplayText(device.alias)},
                                        {QStringLiteral("subtitle"), oneLineDisplayText(subtitle())},
                                        {QStringLiteral("status"), m_online ? texts.deviceStatusOnline() : texts.deviceStatusOffline()}}));
    // On demand, for comparing with what the other computer shows: hover, or a screen reader.
    const QString fingerprint =
        texts.tr(QStringLiteral("deviceFingerprintTip"), {{QStringLiteral("fingerprint"), oneLineDisplayText(device.fingerprint)}});
    m_card->setToolTip(fingerprint);
    m_card->setAccessibleDescription(fingerprint);
    refreshLook();
}

void DeviceItem::refreshLook()
{
    const QColor primary = AppColors::primary(this);
    m_icon->setIcon(iconFor(m_device.deviceType));
    const QColor dot = m_online ? AppColors::success(this) : AppColors::textSecondary(this);
    m_dot->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(dot.name()).arg(dotSide / 2));
    m_card->setStyleSheet(m_selected ? QStringLiteral("QFrame#Card { border: 2px solid %1; }").arg(primary.name())
                                     : QString());
}

// The colours are fixed in pixmaps and style sheet strings, which do not follow the palette by
// themselves.
void DeviceItem::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshLook();
}

} // namespace wispline
