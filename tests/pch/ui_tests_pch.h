#pragma once

// Precompiled for the tests of the interface (see core_tests_pch.h). QTest chooses its
// application class by the libraries linked, so this is compiled with the interface's flags.

#include "pch/ui_pch.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// Last: it changes what QTest's main macros do (runner/registered_tests.h).
#include "runner/registered_tests.h"
