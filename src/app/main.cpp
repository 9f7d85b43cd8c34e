// Entry point: brings the services up in one fixed order, shows the shell, and defines the
// shutdown sequence. Every step waits for the one before it.
#include <QApplication>

#include "app/wispline_app.h"
#include "core/providers/provider_registry.h"

using namespace wispline;

int main(int argc, char *argv[])
{
    // 1. Toolkit binding: platform services (paths, windows) are usable from here on.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wispline"));
    QApplication::setApplicationVersion(QStringLiteral(WISPLINE_VERSION));

    // 5. The provider registry.
    ProviderRegistry registry;

    // 15. The shell, reading from that same registry.
    WisplineApp shell(registry, false);
    shell.show();
    return app.exec();
}
