#include "features/settings/settings_row.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

#include "shared/theme/app_colors.h"
#include "shared/widgets/toggle_switch.h"

namespace wispline {

namespace {

constexpr int iconSize = 22;
constexpr int trailingIconSize = 18;

} // namespace

SettingsRow::SettingsRow(std::optional<AppIcon> icon, Trailing trailing, QWidget *parent)
    : QWidget(parent), m_trailing(trailing), m_iconKind(icon)
{
    setObjectName(QStringLiteral("SettingsRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    if (icon) {
        m_icon = new QLabel(this);
        m_icon->setPixmap(AppIcons::icon(*icon, AppColors::primary(this)).pixmap(iconSize, iconSize));
        m_icon->setFixedSize(iconSize, iconSize);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setProperty("textStyle", QStringLiteral("titleMedium"));
    m_subtitle = new QLabel(this);
    m_subtitle->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_subtitle->setProperty("secondary", true);
    m_subtitle->setWordWrap(true);
    m_subtitle->setTextInteractionFlags(Qt::NoTextInteraction);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);

    switch (trailing) {
    case Trailing::arrow:
    case Trailing::check:
        m_trailingIcon = new QLabel(this);
        m_trailingIcon->setFixedSize(trailingIconSize, trailingIconSize);
        row->addWidget(m_trailingIcon, 0, Qt::AlignVCenter);
        if (trailing == Trailing::arrow)
            m_trailingIcon->setPixmap(AppIcons::icon(AppIcon::chevron, AppColors::textSecondary(this))
                                          .pixmap(trailingIconSize, trailingIconSize));
        break;
    case Trailing::badge:
        m_badge = new QLabel(this);
        m_badge->setObjectName(QStringLiteral("SettingsBadge"));
        m_badge->setProperty("textStyle", QStringLiteral("bodySmall"));
        row->addWidget(m_badge, 0, Qt::AlignVCenter);
        break;
    case Trailing::toggle:
        m_toggle = new ToggleSwitch(this);
        row->addWidget(m_toggle, 0, Qt::AlignVCenter);
        break;
    case Trailing::none:
        break;
    }
    if (acts()) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    setAttribute(Qt::WA_Hover);
}

bool SettingsRow::acts() const
{
    return m_trailing == Trailing::arrow || m_trailing == Trailing::badge || m_trailing == Trailing::check;
}

void SettingsRow::setTexts(const QString &title, const QString &subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
    // A hidden label takes no room in the layout, so a row without a subtitle has no blank second
    // line.
    m_subtitle->setVisible(!subtitle.isEmpty());
    if (m_toggle) {
        m_toggle->setAccessibleName(title);
        m_toggle->setAccessibleDescription(subtitle);
    }
    // This drops any badge text from the spoken name, so a badge row needs setBadgeText() again
    // after each setTexts().
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
}

QString SettingsRow::title() const
{
    return m_title->text();
}

QString SettingsRow::subtitle() const
{
    return m_subtitle->text();
}

void SettingsRow::setBadgeText(const QString &text)
{
    if (m_badge)
        m_badge->setText(text);
    if (m_trailing == Trailing::badge)
        setAccessibleName(m_title->text() + QStringLiteral(", ") + text);
}

void SettingsRow::setChecked(bool checked)
{
    m_checked = checked;
    if (m_trailingIcon && m_trailing == Trailing::check)
        m_trailingIcon->setPixmap(checked ? AppIcons::icon(AppIcon::check, AppColors::primary(this))
                                                .pixmap(trailingIconSize, trailingIconSize)
                                          : QPixmap());
}

void SettingsRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The release also arrives here when the pointer was dragged off the row after the press; the
    // rect test lets the user back out that way.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        if (m_toggle)
            m_toggle->click();
        else if (acts())
            Q_EMIT activated();
    }
    QWidget::mouseReleaseEvent(event);
}

void SettingsRow::keyPressEvent(QKeyEvent *event)
{
    if (acts() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        Q_EMIT activated();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsRow::paintEvent(QPaintEvent *)
{
    // Switch rows and passive rows get no highlight of their own.
    if (!acts() || !(hasFocus() || underMouse()))
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = AppColors::primary(this);
    // Alpha out of 255: 18 under the pointer, 10 with focus alone.
    tint.setAlpha(underMouse() ? 18 : 10);
    p.setBrush(tint);
    p.setPen(hasFocus() ? QPen(AppColors::primary(this), 2) : Qt::NoPen);
    // The 2 pixel pen is centred on the edge, so insetting by 1 keeps the whole outline inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
}

} // namespace wispline
