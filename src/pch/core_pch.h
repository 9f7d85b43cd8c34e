#pragma once

// Precompiled for wispline_core, wispline_l10n and wispline-cli (cmake/WisplinePrecompiledHeaders.cmake):
// the headers most of their files include, parsed once per build instead of once per file. Files
// still include what they use; a build with WISPLINE_PRECOMPILED_HEADERS=OFF and the Windows compile
// check, which never use these, show a missing include.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
