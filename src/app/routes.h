#pragma once

#include <any>

#include <QString>
#include <QStringList>

class QWidget;

namespace wispline {

class Page;
struct PageContext;

// The paths of the route table. Arguments (navigation_args.h): "/file-picker" reads a DeviceInfo,
// "/transfer" a TransferPageArgs, "/receive" a ReceivePageArgs, "/complete" a CompletePageArgs;
// the others read none. A page given no argument, or one of another kind, is built without it.
namespace routes {
inline const QString home = QStringLiteral("/");
inline const QString devices = QStringLiteral("/devices");
inline const QString receivedFiles = QStringLiteral("/received-files");
inline const QString filePicker = QStringLiteral("/file-picker");
inline const QString transfer = QStringLiteral("/transfer");
inline const QString receive = QStringLiteral("/receive");
inline const QString complete = QStringLiteral("/complete");
inline const QString settings = QStringLiteral("/settings");
inline const QString privacyPolicy = QStringLiteral("/privacy-policy");

// Every path of the table, in the table's order.
QStringList all();
} // namespace routes

// The route table: the page for a path. A path outside the table gets a plain "not found" page
// with a way home (nothing navigates to one; it guards against a typo in a caller).
Page *buildRoutePage(PageContext context, const QString &path, const std::any &argument, QWidget *parent);

} // namespace wispline
