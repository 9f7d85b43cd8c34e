#pragma once

#include <QMainWindow>

namespace wispline {

class ProviderRegistry;

// The application shell: the main window that hosts every page.
class WisplineApp final : public QMainWindow {
    Q_OBJECT
public:
    WisplineApp(ProviderRegistry &registry, bool notificationFlag, QWidget *parent = nullptr);

private:
    ProviderRegistry &m_registry;
};

} // namespace wispline
