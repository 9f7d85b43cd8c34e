#pragma once

#include <QLabel>
#include <QTimer>

namespace wispline {

// A short message at the bottom of a window, above its content, that goes away by itself. A window
// shows at most one: the next message replaces the current one. Screen readers hear it as an alert.
// A page's bottom action bar marked with keepClear() is never covered: the message stands above it.
class TransientMessage final : public QLabel {
    Q_OBJECT
public:
    static constexpr int defaultMsec = 4000;
    static constexpr int bottomMargin = 24;
    static constexpr int sideMargin = 16;
    static constexpr int maxWidth = 560;

    // Shows `text` at the bottom of position->window() for msec milliseconds.
    static TransientMessage *show(QWidget *position, const QString &text, int msec = defaultMsec);
    using QLabel::show;
    // Marks a bar along the bottom of a page (its action buttons) that messages stay above.
    static void keepClear(QWidget *bar);
    // Space between a kept-clear bar and the message above it.
    static constexpr int barGap = 8;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TransientMessage(QWidget *window);
    void present(const QString &text, int msec);
    void place();

    QTimer m_expiry;
};

} // namespace wispline
