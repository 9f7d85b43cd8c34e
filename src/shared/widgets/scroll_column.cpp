/*
 * Sets up the scroll area and its column once, then follows the application's focus changes to
 * bring a newly focused descendant into view.
 */
#include "shared/widgets/scroll_column.h"

#include <QApplication>
#include <QVBoxLayout>

namespace wispline {

ScrollColumn::ScrollColumn(QMargins margins, int spacing, QWidget *parent)
    : QScrollArea(parent)
    , m_column(new QWidget(this))
    , m_layout(new QVBoxLayout(m_column))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    m_column->setAutoFillBackground(false);
    m_layout->setContentsMargins(margins);
    m_layout->setSpacing(spacing);
    m_layout->addStretch(1);
    setWidget(m_column);
    viewport()->setAutoFillBackground(false);
    // `now` is null when focus leaves the application, and isAncestorOf is false for the column
    // itself, so both cases scroll nothing.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && m_column->isAncestorOf(now))
            ensureWidgetVisible(now, focusMargin, focusMargin);
    });
}

} // namespace wispline
