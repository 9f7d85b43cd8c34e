#pragma once

#include <QLoggingCategory>

namespace wispline {

// The store's diagnostic lines ("wispline.storage").
Q_DECLARE_LOGGING_CATEGORY(lcKvStorage)

} // namespace wispline
