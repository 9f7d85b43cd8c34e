#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "core/network/protocol/picked_files.h"

class QWidget;

namespace wispline {

// The system's file-open dialog, behind an interface so that tests choose the files.
class FileDialogService {
public:
    virtual ~FileDialogService() = default;

    // Lets the user choose any number of files of the kinds in extensions(), window-modally over
    // `parent`'s window. None when the user cancels. Throws std::runtime_error when the dialog
    // cannot be shown or a chosen file cannot be read.
    virtual QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(QWidget *parent, QString title) = 0;

    // The kinds of file the dialog offers, by extension in lower case without the dot.
    static const QStringList &extensions();
    // The dialog's name filter: every extension, as "*.jpg *.jpeg ...".
    static QString nameFilter();
};

} // namespace wispline
