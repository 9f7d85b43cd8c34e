#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace wispline {

// A circular progress indicator: an arc over a faint full track, or, while the amount is not yet
// known, a quarter arc that keeps turning. Whatever sits in its centre is laid out by the owner.
class ProgressRing final : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultSide = 180;
    static constexpr qreal defaultStroke = 10;
    static constexpr int spinPeriodMsec = 1000;
    // The track is the arc's colour for text of lesser importance at this opacity.
    static constexpr qreal trackOpacity = 0.2;

    explicit ProgressRing(QWidget *parent = nullptr);

    // 0 to 1; values outside are clamped.
    void setValue(double value);
    double value() const { return m_value; }
    // While indeterminate the value is not drawn and the arc spins.
    void setIndeterminate(bool indeterminate);
    bool isIndeterminate() const { return m_indeterminate; }
    bool isSpinning() const;
    void setColors(const QColor &arc, const QColor &track);
    QColor arcColor() const { return m_arc; }

    QSize sizeHint() const override { return {defaultSide, defaultSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateSpin();

    double m_value = 0;
    bool m_indeterminate = false;
    QColor m_arc;
    QColor m_track;
    QVariantAnimation *m_spin;
};

} // namespace wispline
