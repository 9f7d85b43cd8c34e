#include "features/received_files/received_file_card.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "core/utils/display_text.h"
#include "l10n/app_localizations.h"
#include "shared/theme/app_colors.h"
#include "shared/widgets/app_icons.h"
#include "shared/widgets/file_type_icon.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/tinted_icon.h"
#include "l10n/formatting.h"

namespace wispline {

namespace {
constexpr int iconSide = 26;
constexpr int iconRadius = 12;
} // namespace

QColor ReceivedFileCard::typeColor(const QString &fileType, const QWidget *position)
{
    return fileTypeColor(fileType, position);
}

ReceivedFileCard::ReceivedFileCard(const ReceivedFileRecord &record, QWidget *parent)
    : Card(parent)
    , m_record(record)
    , m_missing(record.isFolder() ? !QFileInfo(record.savedPath).isDir() : !QFileInfo(record.savedPath).isFile())
    , m_icon(new TintedIcon(fileTypeIcon(record.fileType),
                            [type = record.fileType](const QWidget *at) { return fileTypeColor(type, at); },
                            iconSquare, iconSide, iconRadius, this))
    , m_name(new QLabel(this))
    , m_time(new QLabel(this))
    , m_size(new QLabel(this))
    , m_path(new QLabel(this))
    , m_missingLine(new QLabel(this))
    , m_reveal(new IconButton(AppIcon::folder, QString(), this))
    , m_delete(new IconButton(AppIcon::bin, QString(), this))
{
    setObjectName(QStringLiteral("Card"));
    setProperty("clickable", true);
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 12, 14);
    row->setSpacing(14);
    row->addWidget(m_icon, 0, Qt::AlignTop);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_name->setObjectName(QStringLiteral("ReceivedFileName"));
    m_name->setProperty("textStyle", QStringLiteral("titleMedium"));
    m_name->setMinimumWidth(1);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(m_name);
    for (QLabel *label : {m_time, m_size, m_path}) {
        label->setProperty("textStyle", QStringLiteral("bodySmall"));
        label->setProperty("secondary", true);
        lines->addWidget(label);
    }
    m_path->setWordWrap(true);
    m_path->setTextFormat(Qt::PlainText);
    // A path has few spaces: let it wrap after each separator too.
    QString wrappable = m_record.savedPath;
    wrappable.replace(u'/', QStringLiteral("/\u200B")).replace(u'\\', QStringLiteral("\\\u200B"));
    m_path->setText(wrappable);
    m_missingLine->setObjectName(QStringLiteral("ReceivedFileMissing"));
    m_missingLine->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_missingLine->setVisible(m_missing);
    lines->addWidget(m_missingLine);
    row->addLayout(lines, 1);

    m_reveal->setObjectName(QStringLiteral("ReceivedFileReveal"));
    m_delete->setObjectName(QStringLiteral("ReceivedFileDelete"));
    row->addWidget(m_reveal, 0, Qt::AlignTop);
    row->addWidget(m_delete, 0, Qt::AlignTop);
    connect(m_reveal, &IconButton::clicked, this, &ReceivedFileCard::revealRequested);
    connect(m_delete, &IconButton::clicked, this, &ReceivedFileCard::deleteRequested);
    m_size->setText(format::size(m_record.fileSize));
    refreshLook();
}

QString ReceivedFileCard::shownName() const
{
    // The name it was saved under ("notes (1).txt" beside an older "notes.txt"), which is what
    // the person finds on disk; the offered name when no path was recorded.
    const QString saved = QFileInfo(m_record.savedPath).fileName();
    // The saved name is also empty when the path ends in a separator, and the offered name is used
    // then as well.
    return saved.isEmpty() ? m_record.fileName : saved;
}

void ReceivedFileCard::retranslate(const AppLocalizations &texts, TimePoint now)
{
    const QString name = oneLineDisplayText(shownName());
    const QString time = format::timeAgo(m_record.receivedTime, now, texts, true);
    m_time->setText(time);
    // A folder: how many of its files arrived, and their size.
    const QString size = m_record.isFolder()
                             ? format::counted(texts, QStringLiteral("folderSummary"), *m_record.fileCount,
                                               {{QStringLiteral("size"), format::size(m_record.fileSize)}})
                             : format::size(m_record.fileSize);
    m_size->setText(size);
    m_missingLine->setText(missingText(texts));
    m_reveal->setName(texts.showInFolder());
    m_delete->setName(texts.tr(QStringLiteral("deleteRecordOf"), {{QStringLiteral("name"), name}}));
    QString description = texts.tr(QStringLiteral("receivedFileDescription"),
                                   {{QStringLiteral("name"), name},
                                    {QStringLiteral("time"), time},
                                    {QStringLiteral("size"), size},
                                    {QStringLiteral("path"), m_record.savedPath}});
    if (m_missing)
        description += QStringLiteral(", ") + missingText(texts);
    setAccessibleName(description);
    setAccessibleDescription(texts.openFile());
    elideName();
}

QString ReceivedFileCard::missingText(const AppLocalizations &texts) const
{
    return m_record.isFolder() ? texts.receivedFolderMissing() : texts.receivedFileMissing();
}

void ReceivedFileCard::refreshLook()
{
    m_delete->setIconColor(AppColors::danger(this));
    m_missingLine->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::danger(this).name()));
}

void ReceivedFileCard::elideName()
{
    const QString name = oneLineDisplayText(shownName());
    // Before the first layout the width may be 0, so at least 1 is passed. The text is cut anew
    // from the full name each time, which lets it grow back when the card widens.
    m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideRight, qMax(m_name->width(), 1)));
    m_name->setToolTip(name);
}

void ReceivedFileCard::mouseDoubleClickEvent(QMouseEvent *event)
{
    Q_EMIT openRequested();
    event->accept();
}

void ReceivedFileCard::keyPressEvent(QKeyEvent *event)
{
    // Auto-repeat is left out, or holding the key down would ask to open the file again and again.
    // Return and the keypad's Enter are separate keys in Qt.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        Q_EMIT openRequested();
        event->accept();
        return;
    }
    // Sends the same signal as the bin button, so both ways lead to the same handling.
    if (event->key() == Qt::Key_Delete && !event->isAutoRepeat()) {
        Q_EMIT deleteRequested();
        event->accept();
        return;
    }
    // Other keys, and repeats of the ones above, go to the base class and are not swallowed here.
    Card::keyPressEvent(event);
}

void ReceivedFileCard::resizeEvent(QResizeEvent *event)
{
    Card::resizeEvent(event);
    elideName();
}

void ReceivedFileCard::changeEvent(QEvent *event)
{
    Card::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshLook();
}

} // namespace wispline
