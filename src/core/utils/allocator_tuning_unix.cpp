#include "core/utils/allocator_tuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace wispline {

namespace {
// Blocks below this come from the heap, so the 256 KiB pieces of a transfer are reused rather
// than mapped afresh each time; free memory above the trim threshold goes back to the system.
[[maybe_unused]] constexpr int mmapThresholdBytes = 4 * 1024 * 1024;
[[maybe_unused]] constexpr int trimThresholdBytes = 32 * 1024 * 1024;
} // namespace

void tuneAllocatorForTransfers()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, mmapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, trimThresholdBytes);
#endif
}

} // namespace wispline
