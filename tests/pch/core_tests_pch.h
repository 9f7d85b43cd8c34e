#pragma once

// Precompiled for the test support library, the tests of the core and the benchmarks
// (cmake/WisplinePrecompiledHeaders.cmake; see src/pch/core_pch.h).

#include "pch/core_pch.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// Last: it changes what QTest's main macros do (runner/registered_tests.h).
#include "runner/registered_tests.h"
