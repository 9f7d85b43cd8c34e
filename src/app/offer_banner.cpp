/*
 * Builds and updates a strip with one line of text and two buttons, and passes their clicks on as
 * signals without deciding anything itself. It starts hidden; present() fills in the texts and
 * shows it, and whoever owns the waiting offers hides it again. Its background is a faint tint of
 * the theme's primary colour, worked out anew whenever the palette changes.
 */
#include "app/offer_banner.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "shared/theme/app_colors.h"

namespace wispline {

namespace {
constexpr int tintAlpha = 38; // about 15 %
} // namespace

OfferBanner::OfferBanner(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OfferBanner"));
    // Without this attribute a QWidget subclass does not paint the background its style sheet asks
    // for.
    setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 10, 24, 10);
    row->setSpacing(12);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("OfferBannerText"));
    // The text carries a name chosen on another device; as plain text, any markup in it is shown
    // literally.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setProperty("textStyle", QStringLiteral("bodyMedium"));
    row->addWidget(m_text, 1);
    m_decline = new QPushButton(this);
    m_decline->setObjectName(QStringLiteral("OfferBannerDecline"));
    m_decline->setProperty("outlined", true);
    m_decline->setProperty("danger", true);
    m_decline->setFocusPolicy(Qt::StrongFocus);
    connect(m_decline, &QPushButton::clicked, this, &OfferBanner::declineRequested);
    row->addWidget(m_decline);
    m_view = new QPushButton(this);
    m_view->setObjectName(QStringLiteral("OfferBannerView"));
    m_view->setProperty("filled", true);
    m_view->setFocusPolicy(Qt::StrongFocus);
    connect(m_view, &QPushButton::clicked, this, &OfferBanner::viewRequested);
    row->addWidget(m_view);
    refreshLook();
    // An explicit hide keeps the strip from appearing together with its parent.
    hide();
}

void OfferBanner::present(const QString &text, const QString &view, const QString &decline)
{
    // Must be worked out before the text is set and the strip shown, or it would come out false
    // every time. Calling again with the same text while shown raises no second alert.
    const bool changed = m_text->text() != text || isHidden();
    m_text->setText(text);
    setAccessibleName(text);
    m_view->setText(view);
    m_view->setAccessibleName(view);
    m_decline->setText(decline);
    m_decline->setAccessibleName(decline);
    show();
    if (changed) {
        // Heard as an alert, like a message at the bottom of the window.
        QAccessibleEvent alert(m_text, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

void OfferBanner::refreshLook()
{
    const QColor primary = AppColors::primary(this);
    // Restyling sends a palette change of its own: only a new colour is set.
    const QString sheet = QStringLiteral("#OfferBanner { background: %1; }").arg(cssRgba(primary, tintAlpha));
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
}

void OfferBanner::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshLook();
}

} // namespace wispline
