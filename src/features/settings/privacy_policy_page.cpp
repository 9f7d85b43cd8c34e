#include "features/settings/privacy_policy_page.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/router.h"
#include "l10n/app_localizations.h"
#include "l10n/privacy_policy_url.h"
#include "l10n/privacy_policy_url.h"
#include "platform/desktop/url_launcher.h"
#include "shared/theme/app_colors.h"
#include "shared/widgets/transient_message.h"

using namespace Qt::StringLiterals;

namespace wispline {

namespace {

constexpr int hintIconSide = 88;

// A browser window with an arrow leaving it, in the primary colour.
class BrowserIcon final : public QWidget {
public:
    explicit BrowserIcon(QWidget *parent) : QWidget(parent) { setFixedSize(hintIconSide, hintIconSide); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The drawing uses a 24 by 24 grid. At a side of 88 one unit is about 3.7 pixels, so the
        // pen of 1.6 comes out nearly 6 pixels wide.
        painter.scale(width() / 24.0, height() / 24.0);
        QPen pen(AppColors::primary(this), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath frame;
        // An open outline: it runs left from the top edge, down, right and up again, and stops at
        // (20, 12). The gap in the upper right corner leaves room for the arrow, and each quadTo
        // rounds a corner.
        frame.moveTo(13, 4);
        frame.lineTo(5, 4);
        frame.quadTo(3, 4, 3, 6);
        frame.lineTo(3, 19);
        frame.quadTo(3, 21, 5, 21);
        frame.lineTo(18, 21);
        frame.quadTo(20, 21, 20, 19);
        frame.lineTo(20, 12);
        painter.drawPath(frame);
        painter.drawLine(QPointF(3, 8.5), QPointF(11, 8.5));
        // The shaft, then the two strokes of the head; all three meet at (21, 3).
        painter.drawLine(QPointF(12, 12), QPointF(21, 3));
        painter.drawLine(QPointF(15.5, 3), QPointF(21, 3));
        painter.drawLine(QPointF(21, 3), QPointF(21, 8.5));
    }
};

} // namespace

PrivacyPolicyPage::PrivacyPolicyPage(PageContext context, QWidget *parent) : Page(context, parent, Chrome::titleBar)
{
    auto *layout = pageLayout();

    // _SystemBrowserHint
    auto *hint = new QVBoxLayout;
    hint->setContentsMargins(32, 24, 32, 32);
    hint->setSpacing(20);
    hint->addStretch(1);
    hint->addWidget(new BrowserIcon(this), 0, Qt::AlignHCenter);
    m_hint = new QLabel(this);
    m_hint->setObjectName(u"PrivacyPolicyHint"_s);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_hint->setProperty("textStyle", u"bodyMedium"_s);
    hint->addWidget(m_hint);
    hint->addStretch(2);
    layout->addLayout(hint, 1);

    retranslate();

    // Once per page creation; staying or retranslating does not open it again.
    QTimer::singleShot(0, this, [this] { _openInSystemBrowser(); });
}

void PrivacyPolicyPage::retranslate()
{
    const AppLocalizations &t = l10n();
    setTitleTexts(t.privacyPolicyTitle(), t.back());
    m_hint->setText(t.privacyPolicyOpenBrowser());
    setAccessibleName(t.privacyPolicyTitle());
}

// StrictMode makes QUrl refuse a malformed address instead of repairing it.
QCoro::Task<> PrivacyPolicyPage::_openInSystemBrowser()
{
    QPointer<PrivacyPolicyPage> self = this;
    // An address that is not configured (or not https) is a launch that failed.
    const bool opened = co_await UrlLauncher::openInBrowser(QUrl(privacyPolicyUrl(), QUrl::StrictMode));
    // The test of self has to come before router() and this, because the page may have been
    // destroyed during the wait. A page that has left the router stays silent.
    if (opened || !self || !router().contains(this))
        co_return;
    // Without an address there is nothing to point the person to.
    TransientMessage::show(this, privacyPolicyUrl().isEmpty() ? l10n().privacyPolicyNoAddress()
                                                              : l10n().privacyPolicyOpenFailed());
}

} // namespace wispline
