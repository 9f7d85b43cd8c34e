#include "platform/desktop/main_window.h"

#include <QCloseEvent>

#include "platform/desktop/app_icon.h"

namespace wispline {

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowIcon(appIcon());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closeInterception) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    Q_EMIT closeRequested();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto *change = static_cast<QWindowStateChangeEvent *>(event);
    // Only the step into the minimised state; a restore or maximise while minimised is not a request.
    if (isMinimized() && !(change->oldState() & Qt::WindowMinimized))
        Q_EMIT minimizeRequested();
}

} // namespace wispline
