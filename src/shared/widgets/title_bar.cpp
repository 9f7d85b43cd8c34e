/*
 * Lays out a page's top bar and positions the title by hand. The back button and trailing controls
 * sit in a horizontal layout, while the title label stays outside it so that their widths cannot
 * push it off centre. Changes to the title, the back button's visibility, the trailing controls or
 * the bar's size therefore all end in placeTitle, which measures the sides again.
 */
#include "shared/widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>

#include "shared/widgets/icon_button.h"

namespace wispline {

namespace {

constexpr int sideMargin = 8;
constexpr int titlePointSize = 17;

} // namespace

TitleBar::TitleBar(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_back(new IconButton(AppIcon::back, QString(), this))
    , m_leading(new QWidget(this))
    , m_trailing(new QWidget(this))
    , m_trailingLayout(new QHBoxLayout(m_trailing))
{
    setObjectName(QStringLiteral("TitleBar"));
    // A plain QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_title->setObjectName(QStringLiteral("TitleBarTitle"));
    QFont font = m_title->font();
    font.setPointSize(titlePointSize);
    font.setWeight(QFont::Bold);
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignCenter);
    // Presses on the title go to the bar beneath it instead of stopping at the label.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_back->setObjectName(QStringLiteral("TitleBarBack"));
    connect(m_back, &IconButton::clicked, this, &TitleBar::backRequested);
    m_back->hide();

    auto *leadingLayout = new QHBoxLayout(m_leading);
    leadingLayout->setContentsMargins(0, 0, 0, 0);
    leadingLayout->addWidget(m_back);
    m_trailingLayout->setContentsMargins(0, 0, 0, 0);
    m_trailingLayout->setSpacing(4);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(sideMargin, 0, sideMargin, 0);
    layout->addWidget(m_leading);
    layout->addStretch(1);
    layout->addWidget(m_trailing);

    // Comes last because placeTitle reads the button, the trailing layout and its widget, which
    // must be set up by then.
    setTitle(title);
}

void TitleBar::setTitle(const QString &title)
{
    // The label may hold a shortened text, so the full title is kept here for title() and for
    // eliding again at another width.
    m_fullTitle = title;
    m_title->setAccessibleName(title);
    placeTitle();
}

QString TitleBar::title() const
{
    return m_fullTitle;
}

void TitleBar::setBackVisible(bool visible)
{
    m_back->setVisible(visible);
    placeTitle();
}

void TitleBar::setBackAccessibleName(const QString &name)
{
    m_back->setName(name);
}

void TitleBar::addTrailingWidget(QWidget *widget)
{
    m_trailingLayout->addWidget(widget);
    placeTitle();
}

void TitleBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeTitle();
}

// Centred on the bar, not on the space between the side controls, and cut with an ellipsis
// before it would run under them.
void TitleBar::placeTitle()
{
    // isVisibleTo ignores whether the bar itself is on screen yet; isVisible would report false
    // before the page is shown and reserve no room for the arrow.
    const int leading = m_back->isVisibleTo(this) ? m_back->sizeHint().width() : 0;
    const int trailing = m_trailingLayout->count() > 0 ? m_trailing->sizeHint().width() : 0;
    // The wider side is reserved on both sides, which keeps the title centred. With a 40 pixel
    // arrow and no trailing controls, side is 8 + 40 + 8 = 56, so a 400 pixel bar leaves 288 for
    // the title. A bar narrower than both sides gives 0, not a negative width.
    const int side = sideMargin + qMax(leading, trailing) + sideMargin;
    const int width = qMax(0, this->width() - 2 * side);
    m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, width));
    m_title->setGeometry(side, 0, width, height());
}

} // namespace wispline
