#pragma once

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QFrame;
class QPropertyAnimation;
class QVBoxLayout;

namespace wispline {

// A modal sheet that slides up from the bottom of a window over a dimmed backdrop. Escape or a click
// on the backdrop dismisses it; a choice made inside calls done(). Keyboard focus stays inside the
// sheet while it is open and returns to where it was afterwards. It emits finished() once and then
// deletes itself (later, so a queued receiver of finished() still runs).
class BottomSheet final : public QWidget {
    Q_OBJECT
public:
    static constexpr int dismissed = -1;
    static constexpr int slideMsec = 220;
    static constexpr int backdropAlpha = 110;
    static constexpr int maxPanelWidth = 640;
    static constexpr double maxPanelHeightShare = 0.85;

    // Covers position->window().
    explicit BottomSheet(QWidget *position);

    // Where the sheet's rows go.
    QVBoxLayout *contentLayout() const { return m_content; }

    void open();
    // Opens the sheet and resolves with the value given to done(), or `dismissed`.
    QCoro::Task<int> openAndWait();
    void done(int result);

    Q_SIGNAL void finished(int result);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QRect panelGeometry(bool shown) const;
    QList<QWidget *> focusableControls() const;

    QFrame *m_panel;
    QVBoxLayout *m_content;
    QPropertyAnimation *m_slide;
    QPointer<QWidget> m_previousFocus;
    bool m_finished = false;
};

} // namespace wispline
