#pragma once

#include <qcoro/qcorotask.h>

namespace wispline {

// Whether the screens may read and write the user's files. The desktop grants it always,
// without asking; the pages still ask, so a platform that does not can answer here.
class PermissionService {
public:
    QCoro::Task<bool> requestStoragePermission();
};

} // namespace wispline
