#pragma once

#include <QMargins>
#include <QScrollArea>

class QVBoxLayout;

namespace wispline {

// A page's scrolling column: frameless, see-through (the page background shows), scrolled only
// vertically, never focused itself. Its layout ends in a stretch, so rows inserted before it
// stack from the top. A control inside that gains keyboard focus is scrolled into view.
class ScrollColumn final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int focusMargin = 16;

    ScrollColumn(QMargins margins, int spacing, QWidget *parent);

    QWidget *column() const { return m_column; }
    QVBoxLayout *columnLayout() const { return m_layout; }

private:
    QWidget *m_column;
    QVBoxLayout *m_layout;
};

} // namespace wispline
