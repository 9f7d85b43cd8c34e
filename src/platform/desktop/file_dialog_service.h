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

    // Lets the user choose any number of files, window-modally over `parent`'s window (whose
    // texts it reads from `parent`'s localisations). None when the user cancels. Throws
    // std::runtime_error when the dialog cannot be shown or a chosen file cannot be read.
    virtual QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(QWidget *parent, QString title) = 0;
    // Lets the user choose one folder, in the same way; its absolute path, or none when the user
    // cancels. What is inside is not read here (the caller walks it).
    virtual QCoro::Task<std::optional<QString>> pickFolder(QWidget *parent, QString title) = 0;

    // The common kinds of file, by extension in lower case without the dot.
    static const QStringList &extensions();
    // Every common extension, as "*.jpg *.jpeg ...".
    static QString nameFilter();
    // The dialog's filters, the first the default: "<allLabel> (*)", "<kindsLabel> (*.jpg ...)".
    static QStringList nameFilters(const QString &allLabel, const QString &kindsLabel);
    // The names typed in a file dialog's name field, split as the dialog splits them: one
    // name, or each quoted one of "a.txt" "b.bin". Empty names are left out.
    static QStringList typedFileNames(const QString &text);
};

} // namespace wispline
