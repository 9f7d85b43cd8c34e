#pragma once

#include <optional>

#include <QToolButton>

#include "shared/widgets/app_icons.h"

namespace wispline {

// A button that shows only an icon: it carries its accessible name (also its tool tip), takes
// keyboard focus, and is pressed by Space, Enter or Return. The icon follows the text colour of the
// current palette unless a colour of its own is set.
class IconButton final : public QToolButton {
    Q_OBJECT
public:
    static constexpr int iconSide = 22;

    IconButton(AppIcon icon, const QString &accessibleName, QWidget *parent = nullptr);

    void setAppIcon(AppIcon icon);
    void setIconColor(const QColor &color);
    void setName(const QString &accessibleName);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshIcon();

    AppIcon m_icon;
    std::optional<QColor> m_color;
};

} // namespace wispline
