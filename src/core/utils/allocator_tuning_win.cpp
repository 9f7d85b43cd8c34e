#include "core/utils/allocator_tuning.h"

namespace wispline {

// The Windows heap keeps freed blocks for reuse by itself.
void tuneAllocatorForTransfers() {}

} // namespace wispline
