#pragma once

#include <QAbstractButton>

namespace wispline {

// An on/off switch: a checkable button drawn as a pill with a knob, toggled by click or Space.
// Screen readers hear a check box with its name and state.
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize switchSize{44, 26};

    explicit ToggleSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override { return switchSize; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace wispline
