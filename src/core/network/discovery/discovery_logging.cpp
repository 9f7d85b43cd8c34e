/*
 * Defines the logging category that the discovery code writes to.
 */
#include "core/network/discovery/discovery_logging.h"

namespace wispline {
Q_LOGGING_CATEGORY(lcDiscovery, "wispline.discovery")
}
