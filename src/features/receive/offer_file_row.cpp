#include "features/receive/offer_file_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include "core/utils/display_text.h"
#include "l10n/app_localizations.h"
#include "l10n/formatting.h"
#include "shared/theme/app_colors.h"
#include "shared/widgets/app_icons.h"
#include "shared/widgets/file_type_icon.h"

namespace wispline {

namespace {
// A folder entry carried in the row's own record: its name and total size.
FileInfo folderRecord(const OfferEntry &folder)
{
    FileInfo record;
    record.fileName = folder.name;
    record.fileSize = folder.totalSize;
    return record;
}
} // namespace

OfferFileRow::OfferFileRow(const FileInfo &file, QWidget *parent)
    : OfferFileRow(file, false, 1, parent)
{
}

OfferFileRow::OfferFileRow(const OfferEntry &folder, QWidget *parent)
    : OfferFileRow(folderRecord(folder), true, folder.files.size(), parent)
{
    m_file = FileInfo{};
}

OfferFileRow::OfferFileRow(const FileInfo &file, bool folder, qsizetype fileCount, QWidget *parent)
    : QWidget(parent)
    , m_file(file)
    , m_folder(folder)
    , m_fileCount(fileCount)
    , m_shownName(oneLineDisplayText(file.fileName))
    , m_icon(new QLabel(this))
    , m_name(new QLabel(this))
    , m_count(new QLabel(this))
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
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->installEventFilter(this);
    row->addWidget(m_name, 1);
    m_count->setObjectName(QStringLiteral("OfferFolderCount"));
    m_count->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_count->setProperty("secondary", true);
    m_count->setVisible(m_folder);
    row->addWidget(m_count);
    m_size->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_size->setProperty("secondary", true);
    m_size->setText(format::size(file.fileSize));
    row->addWidget(m_size);
    m_name->setToolTip(m_shownName);
    setAccessibleName(m_shownName + QStringLiteral(", ") + m_size->text());
    refreshLook();
    elideName();
}

void OfferFileRow::retranslate(const AppLocalizations &texts)
{
    if (!m_folder)
        return;
    m_count->setText(format::counted(texts, QStringLiteral("folderFileCount"), m_fileCount));
    setAccessibleName(texts.tr(QStringLiteral("folderRowDescription"), {{QStringLiteral("name"), m_shownName},
                                                                        {QStringLiteral("files"), m_count->text()},
                                                                        {QStringLiteral("size"), m_size->text()}}));
}

void OfferFileRow::refreshLook()
{
    if (m_folder) {
        m_icon->setPixmap(AppIcons::icon(AppIcon::folder, AppColors::primary(this)).pixmap(iconSide, iconSide));
        return;
    }
    m_icon->setPixmap(
        AppIcons::icon(fileTypeIcon(m_file.fileType), fileTypeColor(m_file.fileType, this)).pixmap(iconSide, iconSide));
}

void OfferFileRow::elideName()
{
    m_name->setText(m_name->fontMetrics().elidedText(m_shownName, Qt::ElideMiddle, qMax(m_name->width(), 1)));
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
