#include "features/file_picker/file_item.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/utils/display_text.h"
#include "l10n/app_localizations.h"
#include "shared/theme/app_colors.h"
#include "shared/widgets/app_icons.h"
#include "shared/widgets/card.h"
#include "shared/widgets/file_type_icon.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/tinted_icon.h"
#include "l10n/formatting.h"

namespace wispline {

namespace {
constexpr int cardRadius = 16;
constexpr int binSide = 22;
constexpr int binMargin = 24;
constexpr int iconRadius = 12;
constexpr int iconSquare = 44;
} // namespace

FileItem::FileItem(const QString &folderName, const QList<FileInfo> &files, const QStringList &emptyFolders,
                   QWidget *parent)
    : FileItem(FileInfo{}, parent)
{
    m_files = files;
    m_emptyFolders = emptyFolders;
    m_folder = true;
    m_folderName = folderName;
    m_size->setText(format::size(totalSize())); // with the count from retranslate
    refreshLook();
    elideName();
}

FileItem::FileItem(const FileInfo &file, QWidget *parent)
    : QWidget(parent)
    , m_files{file}
    , m_face(new Card(this))
    , m_icon(new TintedIcon(AppIcon::document, &AppColors::primary, iconSquare, iconSide, iconRadius, m_face))
    , m_name(new QLabel(m_face))
    , m_size(new QLabel(m_face))
    , m_remove(new IconButton(AppIcon::close, QString(), m_face))
{
    setObjectName(QStringLiteral("FileItem"));
    auto *row = new QHBoxLayout(m_face);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(14);
    row->addWidget(m_icon);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_name->setProperty("textStyle", QStringLiteral("titleMedium"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setMinimumWidth(1);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->installEventFilter(this);
    m_size->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_size->setProperty("secondary", true);
    m_size->setText(format::size(file.fileSize));
    lines->addWidget(m_name);
    lines->addWidget(m_size);
    row->addLayout(lines, 1);
    m_remove->setObjectName(QStringLiteral("FileItemRemove"));
    row->addWidget(m_remove);
    connect(m_remove, &IconButton::clicked, this, &FileItem::removeRequested);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The card is placed by hand (a swipe moves it), so its size reaches this row through here.
    m_face->installEventFilter(this);
    refreshLook();
    elideName();
}

QSize FileItem::sizeHint() const
{
    return m_face->sizeHint();
}

const FileInfo &FileItem::file() const
{
    static const FileInfo none;
    return m_files.isEmpty() ? none : m_files.first();
}

QString FileItem::name() const
{
    return m_folder ? m_folderName : file().fileName;
}

qint64 FileItem::totalSize() const
{
    qint64 total = 0;
    for (const FileInfo &f : m_files)
        total += f.fileSize;
    return total;
}

void FileItem::retranslate(const AppLocalizations &texts)
{
    const QString shown = oneLineDisplayText(name());
    m_remove->setName(texts.tr(QStringLiteral("removeFileNamed"), {{QStringLiteral("name"), shown}}));
    if (m_folder)
        m_size->setText(format::counted(texts, QStringLiteral("folderSummary"), m_files.size(),
                                        {{QStringLiteral("size"), format::size(totalSize())}}));
    setAccessibleName(shown + QStringLiteral(", ") + m_size->text());
}

void FileItem::refreshLook()
{
    m_icon->setIcon(m_folder ? AppIcon::folder : fileTypeIcon(file().fileType));
    m_remove->setIconColor(AppColors::textSecondary(this));
}

void FileItem::elideName()
{
    const QString shown = oneLineDisplayText(name());
    m_name->setText(m_name->fontMetrics().elidedText(shown, Qt::ElideMiddle, qMax(m_name->width(), 1)));
    m_name->setToolTip(shown);
}

void FileItem::setOffset(int offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    m_face->move(m_offset, 0);
    update();
}

void FileItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_swiping = false;
    m_pressPos = event->position().toPoint();
    event->accept();
}

void FileItem::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Towards the start of the line: leftwards, or rightwards in a right-to-left layout.
    const int towardsStart = isRightToLeft() ? 1 : -1;
    const int dx = event->position().toPoint().x() - m_pressPos.x();
    // Once begun, a swipe stays one until release, so dragging back within 8 px still moves the
    // card instead of freezing it.
    if (!m_swiping && qAbs(dx) >= swipeStartDistance)
        m_swiping = true;
    // Multiplying by towardsStart makes a drag in the removing direction positive, so one clamp
    // serves both layouts. Left-to-right, dx = -50 gives an offset of -50, while dx = 50 is
    // clamped to 0 and the card stays put.
    if (m_swiping)
        setOffset(towardsStart * qBound(0, dx * towardsStart, width()));
    event->accept();
}

void FileItem::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    // On a row 400 px wide the limit is about 140 px: an offset of -150 removes the file, -130
    // slides back.
    const bool remove = m_swiping && qAbs(m_offset) >= width() * swipeRemoveFraction;
    m_swiping = false;
    event->accept();
    if (remove) {
        Q_EMIT removeRequested();
        return;
    }
    setOffset(0);
}

void FileItem::paintEvent(QPaintEvent *)
{
    if (m_offset == 0)
        return;
    // What the swipe uncovers: the danger colour and a white bin at the end the card leaves.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cardRadius, cardRadius);
    painter.fillPath(shape, AppColors::danger(this));
    // A negative offset uncovers the right end: in a 400 px row the bin starts at 400 - 24 - 22 =
    // 354. A positive one uncovers the left end, where it starts at 24.
    const int x = m_offset < 0 ? width() - binMargin - binSide : binMargin;
    const QRect bin(x, (height() - binSide) / 2, binSide, binSide);
    AppIcons::icon(AppIcon::bin, Qt::white).paint(&painter, bin);
}

void FileItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout holds the card, so it is sized here; passing m_offset keeps its place if the row
    // is resized in mid-swipe.
    m_face->setGeometry(m_offset, 0, width(), height());
}

void FileItem::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshLook();
}

bool FileItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_name && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        elideName();
    if (watched == m_face && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

} // namespace wispline
