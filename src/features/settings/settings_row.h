#pragma once

#include <QWidget>

#include "shared/widgets/app_icons.h"

class QLabel;

namespace wispline {

class ToggleSwitch;

// One row of a settings card (and of the choice sheets): an icon, a title with a subtitle in the
// secondary colour, and at the right an arrow, a switch, a badge, a check mark, or nothing.
// A row that does something takes focus and acts on click, Enter and Space; a switch row hands
// focus and its name to the switch, so a screen reader hears "<title>, check box, checked".
class SettingsRow final : public QWidget {
    Q_OBJECT
public:
    enum class Trailing { arrow, toggle, badge, check, none };

    SettingsRow(std::optional<AppIcon> icon, Trailing trailing, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &subtitle);
    QString title() const;
    QString subtitle() const;
    void setBadgeText(const QString &text);
    // The check mark of a choice row.
    void setChecked(bool checked);
    bool isChecked() const { return m_checked; }
    ToggleSwitch *toggle() const { return m_toggle; }

Q_SIGNALS:
    // Arrow, badge and check rows: the user chose the row.
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool acts() const;

    Trailing m_trailing;
    QLabel *m_icon = nullptr;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_badge = nullptr;
    QLabel *m_trailingIcon = nullptr;
    ToggleSwitch *m_toggle = nullptr;
    std::optional<AppIcon> m_iconKind;
    bool m_checked = false;
};

} // namespace wispline
