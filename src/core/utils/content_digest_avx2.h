#pragma once

#include <cstddef>

namespace wispline::content_digest_avx2 {

// XXH3's streaming update built for AVX2 (content_digest_avx2.cpp, compiled with -mavx2 where the
// build can), three times the speed of the SSE2 build every x86-64 runs. `state` is the
// XXH3_state_t of ContentDigest; the result is the same bit for bit.
bool available();
void update(void *state, const void *data, std::size_t size);

} // namespace wispline::content_digest_avx2
