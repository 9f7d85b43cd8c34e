#pragma once

#include <QAbstractButton>
#include <QColor>

#include "shared/widgets/app_icons.h"

namespace wispline {

// One of the home page's two main actions: an icon above a label, white on a diagonal gradient.
// Clicked by mouse, Space, Enter or Return; its accessible name is its label.
class ActionTile final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int tileHeight = 132;
    static constexpr int radius = 20;

    ActionTile(AppIcon icon, QColor from, QColor to, QWidget *parent = nullptr);
    void setLabel(const QString &text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    AppIcon m_icon;
    QColor m_from;
    QColor m_to;
};

} // namespace wispline
