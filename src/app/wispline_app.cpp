#include "app/wispline_app.h"

#include <QLabel>

#include "core/providers/provider_registry.h"

namespace wispline {

WisplineApp::WisplineApp(ProviderRegistry &registry, bool notificationFlag, QWidget *parent)
    : QMainWindow(parent), m_registry(registry)
{
    Q_UNUSED(notificationFlag);
    setWindowTitle(QStringLiteral("Wispline"));
    resize(1000, 700);
    auto *label = new QLabel(QStringLiteral("Wispline"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
}

} // namespace wispline
