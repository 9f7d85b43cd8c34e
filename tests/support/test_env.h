#pragma once

#include <QString>
#include <QTest>

namespace wispline::test {

// The project's network-namespace harness (tests/harness/netns).
QString harnessPath();
// The built wispline-cli.
QString cliPath();
// A fresh empty directory under the build tree, removed by the caller's QTemporaryDir semantics.
QString scratchRoot();

// True when this process runs inside the harness's loopback-only namespace or on a harness LAN.
bool insidePrivateNetwork();
// True when the harness can create LAN hosts from here.
bool canMakeLan();

} // namespace wispline::test

// Skips (reported by CTest as skipped, not passed) unless the test runs in a private namespace.
#define WISPLINE_REQUIRE_PRIVATE_NETWORK()                                                             \
    do {                                                                                               \
        if (!wispline::test::insidePrivateNetwork())                                                   \
            QSKIP("[harness-skip] needs the loopback-only namespace; run through scripts/test");       \
    } while (false)

#define WISPLINE_REQUIRE_LAN()                                                                         \
    do {                                                                                               \
        WISPLINE_REQUIRE_PRIVATE_NETWORK();                                                            \
        if (!wispline::test::canMakeLan())                                                             \
            QSKIP("[harness-skip] cannot create network namespaces here (needs root and ip netns)");   \
    } while (false)
