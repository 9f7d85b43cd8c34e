#pragma once

// Part of every test file of an area's test executable (through the tests' precompiled headers, or
// included first where there are none; tests/CMakeLists.txt). QtTest's main macros register the
// file's test class under its CTest name instead of defining main(), and area_main.cpp runs the one
// test the command line names. A test file is written as for an executable of its own.

#include <functional>

#include <QtTest/qtest.h>

namespace wispline::test {

using TestRun = std::function<int(int argc, char **argv)>;

// Registers the test of the file `sourceFile` (its __FILE__) under its CTest name
// ("core/network/test_transfer_send").
bool registerTest(const char *sourceFile, TestRun run);

} // namespace wispline::test

// What QTest's macros do in main(): the application object of the kind the macro names, then the run.
#define WISPLINE_REGISTER_TEST(TestObject, ...)                                                         \
    [[maybe_unused]] static const bool wisplineTestRegistered =                                         \
        wispline::test::registerTest(__FILE__, [](int argc, char **argv) -> int {                       \
            QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                          \
            __VA_ARGS__                                                                                 \
            TestObject tc;                                                                              \
            QTEST_SET_MAIN_SOURCE_PATH                                                                  \
            return QTest::qExec(&tc, argc, argv);                                                       \
        });

#undef QTEST_MAIN
#undef QTEST_GUILESS_MAIN
#undef QTEST_APPLESS_MAIN
#define QTEST_MAIN(TestObject) WISPLINE_REGISTER_TEST(TestObject, QTEST_MAIN_SETUP())
#define QTEST_GUILESS_MAIN(TestObject) WISPLINE_REGISTER_TEST(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
#define QTEST_APPLESS_MAIN(TestObject) WISPLINE_REGISTER_TEST(TestObject)
