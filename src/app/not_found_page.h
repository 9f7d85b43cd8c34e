#pragma once

#include "app/page.h"

class QLabel;
class QPushButton;

namespace wispline {

class TitleBar;

// The page of a path outside the route table. Nothing navigates to one; it guards against a typo
// in a caller by saying so and offering the way home.
class NotFoundPage final : public Page {
    Q_OBJECT
public:
    NotFoundPage(PageContext context, QWidget *parent);

    void retranslate() override;

    QPushButton *homeButton() const { return m_home; }

private:
    TitleBar *m_titleBar;
    QLabel *m_heading;
    QPushButton *m_home;
};

} // namespace wispline
