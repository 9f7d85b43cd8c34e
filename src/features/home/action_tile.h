#pragma once

#include <QAbstractButton>
#include <QColor>

#include "shared/theme/app_theme.h"
#include "shared/widgets/app_icons.h"

namespace wispline {

// One of the home page's two main actions: an icon above a label, white on a diagonal gradient
// between two colours of the theme (read as it paints, so it follows the look).
// Clicked by mouse, Space, Enter or Return; its accessible name is its label.
class ActionTile final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int tileHeight = 132;
    static constexpr int radius = 20;

    ActionTile(AppIcon icon, QColor Theme::*from, QColor Theme::*to, QWidget *parent = nullptr);
    void setLabel(const QString &text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    AppIcon m_icon;
    QColor Theme::*m_from;
    QColor Theme::*m_to;
};

} // namespace wispline
