#pragma once

#include "platform/desktop/file_dialog_service.h"

namespace wispline {

// The real dialog: a QFileDialog opened window-modally with open() (no nested event loop),
// several files at once, restricted to the extensions of FileDialogService.
class SystemFileDialogService final : public FileDialogService {
public:
    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(QWidget *parent, QString title) override;

    // The process-wide instance pages use unless they were given another.
    static SystemFileDialogService &instance();
};

} // namespace wispline
