#include "core/utils/content_digest_avx2.h"

// Built with -mavx2 only where src/CMakeLists.txt says so (GCC or Clang on x86-64); elsewhere this
// file offers nothing and ContentDigest keeps its portable build.
#if defined(WISPLINE_DIGEST_AVX2) && defined(__AVX2__)
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace wispline::content_digest_avx2 {

bool available()
{
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2;
}

void update(void *state, const void *data, std::size_t size)
{
    XXH3_128bits_update(static_cast<XXH3_state_t *>(state), data, size);
}

} // namespace wispline::content_digest_avx2
#else
namespace wispline::content_digest_avx2 {

bool available()
{
    return false;
}

void update(void *, const void *, std::size_t) {}

} // namespace wispline::content_digest_avx2
#endif
