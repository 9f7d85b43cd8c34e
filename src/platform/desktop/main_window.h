#pragma once

#include <QMainWindow>

namespace wispline {

// The one top-level window. It reports close and minimise requests instead of acting on them
// itself, so the tray service decides whether they hide the window or end the program.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    // While on, a close request never closes the window: it emits closeRequested() instead.
    void setCloseInterception(bool on) { m_closeInterception = on; }
    bool closeInterception() const { return m_closeInterception; }

Q_SIGNALS:
    void closeRequested();
    // The window has just become minimised.
    void minimizeRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool m_closeInterception = false;
};

} // namespace wispline
