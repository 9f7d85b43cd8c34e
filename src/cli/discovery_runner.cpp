/*
 * Builds a discovery service whose messages go to standard error, and brings it up in two steps:
 * scanning starts only once initialize has completed with the local device. The caller owns the
 * service it gets back, and destroying it is up to them.
 */
#include "cli/discovery_runner.h"

#include <cstdio>

namespace wispline::cli {

std::unique_ptr<DiscoveryService> makeCliDiscovery(DiscoveryService::Options options)
{
    DiscoveryService::Dependencies dependencies;
    dependencies.print = [](const QString &line) {
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        std::fflush(stderr);
    };
    return std::make_unique<DiscoveryService>(std::move(dependencies), options);
}

QCoro::Task<std::unique_ptr<DiscoveryService>> startCliDiscovery(DeviceInfo localDevice,
                                                                 DiscoveryService::Options options)
{
    std::unique_ptr<DiscoveryService> discovery = makeCliDiscovery(options);
    co_await discovery->initialize(std::move(localDevice));
    discovery->startScanning();
    co_return discovery;
}

} // namespace wispline::cli
