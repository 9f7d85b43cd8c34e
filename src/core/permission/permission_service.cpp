/*
 * Completes the storage permission request with true, without waiting on anything.
 */
#include "core/permission/permission_service.h"

namespace wispline {

QCoro::Task<bool> PermissionService::requestStoragePermission()
{
    co_return true;
}

} // namespace wispline
