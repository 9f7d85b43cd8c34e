/*
 * Declares the discovery logging category for code that logs under it.
 */
#pragma once

#include <QLoggingCategory>

namespace wispline {
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)
}
