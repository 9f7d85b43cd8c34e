#pragma once

#include "shared/widgets/card.h"

namespace wispline {

// A card that navigates somewhere: a click, Enter, Return or Space emits activated(). It takes
// keyboard focus (shown as a ring) and a hover tint. Give it an accessible name saying where it leads.
class ClickableCard final : public Card {
    Q_OBJECT
public:
    explicit ClickableCard(QWidget *parent = nullptr);

    Q_SIGNAL void activated();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_pressed = false;
};

} // namespace wispline
