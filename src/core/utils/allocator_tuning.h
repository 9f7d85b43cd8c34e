#pragma once

namespace wispline {

// Called first thing in main: keeps the heap from being trimmed and regrown, and large buffers
// from being mapped and unmapped, around every write of a transfer (each costs page faults and
// system calls that outweigh the encryption). Nothing where the allocator needs no tuning.
void tuneAllocatorForTransfers();

} // namespace wispline
