/*
 * Shows a panel that slides up from the bottom of a window over a dimmed backdrop and keeps mouse,
 * keyboard and focus to itself until it is finished. open() covers the window and starts the
 * slide, and openAndWait() also suspends the caller until finished() is emitted. Backdrop clicks,
 * Escape and outside callers end it through done(), after which the sheet deletes itself, so each
 * one serves for a single opening.
 */
#include "shared/widgets/bottom_sheet.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace wispline {

namespace {

constexpr int panelPadding = 16;

} // namespace

BottomSheet::BottomSheet(QWidget *position)
    : QWidget(position->window())
    , m_panel(new QFrame(this))
    , m_content(new QVBoxLayout(m_panel))
    , m_slide(new QPropertyAnimation(m_panel, "geometry", this))
{
    setObjectName(QStringLiteral("BottomSheet"));
    setFocusPolicy(Qt::StrongFocus);
    // An explicit hide keeps the sheet from appearing together with its parent before open() is
    // called.
    hide();
    m_panel->setObjectName(QStringLiteral("BottomSheetPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_content->setContentsMargins(panelPadding, panelPadding, panelPadding, panelPadding);
    m_slide->setDuration(slideMsec);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    parentWidget()->installEventFilter(this);
}

void BottomSheet::open()
{
    m_previousFocus = QApplication::focusWidget();
    // The size must be set first, because panelGeometry() works from the sheet's own width and
    // height.
    setGeometry(parentWidget()->rect());
    raise();
    show();
    m_slide->setStartValue(panelGeometry(false));
    m_slide->setEndValue(panelGeometry(true));
    m_slide->start();
    const QList<QWidget *> controls = focusableControls();
    if (controls.isEmpty())
        setFocus(Qt::PopupFocusReason);
    else
        controls.first()->setFocus(Qt::PopupFocusReason);
}

QCoro::Task<int> BottomSheet::openAndWait()
{
    open();
    const std::optional<int> result = co_await qCoro(this, &BottomSheet::finished);
    co_return result.value_or(dismissed);
}

void BottomSheet::done(int result)
{
    // The first result wins, and later calls while deletion is pending do nothing.
    if (m_finished)
        return;
    m_finished = true;
    // Hiding a focused widget makes Qt move the focus, so the earlier focus is restored
    // afterwards.
    hide();
    if (m_previousFocus)
        m_previousFocus->setFocus(Qt::PopupFocusReason);
    Q_EMIT finished(result);
    // Deletion waits for the event loop, so slots of finished() and the event handler that called
    // done() can still use the sheet.
    deleteLater();
}

QRect BottomSheet::panelGeometry(bool shown) const
{
    const int width = qMin(maxPanelWidth, this->width());
    const int height = qMin(m_panel->sizeHint().height(), int(this->height() * maxPanelHeightShare));
    const int x = (this->width() - width) / 2;
    // In a sheet 600 high, a panel 200 high rests at y 400 and starts at y 600, just below the
    // visible area.
    return QRect(x, shown ? this->height() - height : this->height(), width, height);
}

QList<QWidget *> BottomSheet::focusableControls() const
{
    QList<QWidget *> controls;
    // Tab order follows the object tree, not setTabOrder().
    for (QWidget *child : m_panel->findChildren<QWidget *>()) {
        if ((child->focusPolicy() & Qt::TabFocus) && child->isEnabled() && child->isVisibleTo(m_panel))
            controls << child;
    }
    return controls;
}

void BottomSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, backdropAlpha));
}

void BottomSheet::mousePressEvent(QMouseEvent *event)
{
    if (!m_panel->geometry().contains(event->position().toPoint()))
        done(dismissed);
    event->accept();
}

void BottomSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        done(dismissed);
        return;
    }
    // Keys that the sheet's controls leave unused stop here rather than reach the page beneath.
    event->accept();
}

bool BottomSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        setGeometry(parentWidget()->rect());
        // A running slide still aims at the old size, so it is stopped and the panel jumps to its
        // final place.
        m_slide->stop();
        m_panel->setGeometry(panelGeometry(true));
    }
    return QWidget::eventFilter(watched, event);
}

// Tab and Backtab cycle through the sheet's own controls only.
bool BottomSheet::focusNextPrevChild(bool next)
{
    const QList<QWidget *> controls = focusableControls();
    // Returning true even without controls tells Qt the key was handled, so focus can't leave the
    // sheet.
    if (controls.isEmpty())
        return true;
    const auto current = controls.indexOf(QApplication::focusWidget());
    const auto count = controls.size();
    // Adding count - 1 steps back without a negative index. With three controls, going back from 0
    // gives (0 + 2) % 3 = 2. If none of them has focus, the cycle enters at the first or the last.
    const auto target = current < 0 ? (next ? 0 : count - 1) : (current + (next ? 1 : count - 1)) % count;
    controls.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace wispline
