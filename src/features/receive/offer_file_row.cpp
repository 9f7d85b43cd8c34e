/*
 * Lays out one offered file as a row of icon, name and size, with the name shortened in the middle
 * to the width it is given. The layout decides that width after construction, so the row watches
 * its own name label and shortens the full name again on each resize or font change.
 */
#include "features/receive/offer_file_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include "core/utils/display_text.h"
#include "shared/widgets/app_icons.h"
#include "shared/widgets/file_type_icon.h"
#include "l10n/formatting.h"

namespace wispline {

OfferFileRow::OfferFileRow(const FileInfo &file, QWidget *parent)
    : QWidget(parent)
    , m_file(file)
    , m_icon(new QLabel(this))
    , m_name(new QLabel(this))
    , m_size(new QLabel(this))
{
    setObjectName(QStringLiteral("OfferFileRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    m_icon->setFixedSize(iconSide, iconSide);
    row->addWidget(m_icon);
    m_name->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setMinimumWidth(1);
    // Ignoring the text's own width keeps a long name from widening the row, and keeps a new text
    // from causing another resize.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->installEventFilter(this);
    row->addWidget(m_name, 1);
    m_size->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_size->setProperty("secondary", true);
    m_size->setText(format::size(m_file.fileSize));
    row->addWidget(m_size);
    const QString name = oneLineDisplayText(m_file.fileName);
    // The tooltip and accessible name carry the whole name, however much of it is cut on screen.
    m_name->setToolTip(name);
    setAccessibleName(name + QStringLiteral(", ") + format::size(m_file.fileSize));
    refreshLook();
    elideName();
}

void OfferFileRow::refreshLook()
{
    m_icon->setPixmap(
        AppIcons::icon(fileTypeIcon(m_file.fileType), fileTypeColor(m_file.fileType, this)).pixmap(iconSide, iconSide));
}

void OfferFileRow::elideName()
{
    // Starts from the full name each time, so a widened row regains letters it had lost.
    m_name->setText(m_name->fontMetrics().elidedText(oneLineDisplayText(m_file.fileName), Qt::ElideMiddle,
                                                     qMax(m_name->width(), 1)));
}

void OfferFileRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The pixmap has its colour baked in, so it must be drawn anew.
    if (event->type() == QEvent::PaletteChange)
        refreshLook();
}

bool OfferFileRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_name && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        elideName();
    return QWidget::eventFilter(watched, event);
}

} // namespace wispline
