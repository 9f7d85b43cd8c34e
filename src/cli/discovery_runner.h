#pragma once

#include <memory>

#include <qcoro/qcorotask.h>

#include "core/network/discovery_service.h"
#include "core/network/protocol/models.h"

namespace wispline::cli {

// A discovery service for a command-line process. Its two "[Discovery] " messages go to
// standard error: standard output carries the command's own results.
std::unique_ptr<DiscoveryService> makeCliDiscovery(DiscoveryService::Options options = {});

// Discovery as an open receive page runs it, from this call until the returned service is
// stopped or destroyed: listens to the group, announces localDevice at once and every 1.5 s,
// and probes the /24 once.
QCoro::Task<std::unique_ptr<DiscoveryService>> startCliDiscovery(DeviceInfo localDevice,
                                                                 DiscoveryService::Options options = {});

} // namespace wispline::cli
