#pragma once

#include <QString>

#include "platform/desktop/file_dialog_service.h"

namespace wispline {

// The real dialog: a QFileDialog opened window-modally with open() (no nested event loop),
// several files at once, showing every file unless the user picks the list of common kinds; or
// one folder.
// It opens where the last one was left (the home folder at first), for the run.
class SystemFileDialogService final : public FileDialogService {
public:
    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(QWidget *parent, QString title) override;
    QCoro::Task<std::optional<QString>> pickFolder(QWidget *parent, QString title) override;

    // The process-wide instance pages use unless they were given another.
    static SystemFileDialogService &instance();

    // Where the next dialog opens.
    QString startFolder() const;

private:
    QString m_lastFolder;
};

} // namespace wispline
