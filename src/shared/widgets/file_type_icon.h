#pragma once

#include <QColor>
#include <QString>

#include "shared/widgets/app_icons.h"

class QWidget;

namespace wispline {

// The icon of a file by its MIME type, the first rule that holds: image, video, audio, then a type
// naming pdf, then zip or rar (an archive); anything else a plain file. A folder's type
// (folderMimeType) gets a folder. Every list of files uses it.
AppIcon fileTypeIcon(const QString &mimeType);

// The colour of a file's type by the same rules: image green, video red, audio orange, PDF the
// primary colour (a folder too), zip or rar the plain foreground, anything else the secondary
// text colour.
QColor fileTypeColor(const QString &mimeType, const QWidget *position);

} // namespace wispline
