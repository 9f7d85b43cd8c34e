#include "features/file_picker/file_picker_page.h"

#include <stdexcept>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/navigation_args.h"
#include "app/router.h"
#include "app/routes.h"
#include "core/network/transfer/distinct_top_names.h"
#include "core/network/transfer/local_files_offer.h"
#include "core/network/transfer_service.h"
#include "core/permission/permission_service.h"
#include "core/providers/provider_registry.h"
#include "core/utils/display_text.h"
#include "features/file_picker/file_item.h"
#include "features/file_picker/pin_prompt.h"
#include "l10n/formatting.h"
#include "l10n/app_localizations.h"
#include "l10n/failure_texts.h"
#include "platform/desktop/file_dialog_service.h"
#include "shared/theme/app_colors.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/app_icons.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/rounded_dialog.h"
#include "shared/widgets/scroll_column.h"
#include "shared/widgets/secondary_label.h"
#include "shared/widgets/share_dialog.h"
#include "shared/widgets/transient_message.h"

namespace wispline {

namespace {

constexpr int sideMargin = 24;
constexpr int bottomBarMargin = 16;
constexpr int emptyIconSide = 40;
constexpr int emptyCircleSide = 88;
constexpr int buttonIconSide = 18;
constexpr int stripIconSide = 20;
constexpr int stripTintAlpha = 20; // about 8 %
constexpr int spinnerDegreesPerStep = 30;

// A quarter-open ring turned by `angle` degrees: the select button's icon while a pick runs.
QIcon spinnerIcon(const QColor &color, int angle)
{
    // The ring is painted at double size, 36 by 36 pixels, and shown at 18 by 18, which keeps it
    // sharp on dense screens. The pixel ratio is set only after painting, so the coordinates here
    // are plain pixmap pixels.
    QPixmap pixmap(QSize(buttonIconSide, buttonIconSide) * 2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring(4, 4, pixmap.width() - 8, pixmap.height() - 8);
    // drawArc counts in sixteenths of a degree, counterclockwise when positive. The minus sign
    // makes a growing angle turn the ring clockwise: 30 degrees starts the arc at -480, and the
    // span of 4320 leaves a quarter open.
    painter.drawArc(ring, -angle * 16, 270 * 16);
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

// The local files and folders among dropped URLs; anything not on this computer is left out.
QStringList droppedPaths(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isFile() || info.isDir())
            paths.append(info.absoluteFilePath());
    }
    return paths;
}

// One chosen or dropped folder, walked on a worker thread.
struct FolderWalk {
    QString path;
    std::optional<LocalOffer> offer;
    QString unreadable;
};

// The folders walked one by one (the core's walk, the same as wispline-cli's: links listed, never
// followed), until `stop` is raised.
QList<FolderWalk> walkFolders(const QStringList &folders, const std::shared_ptr<std::atomic<bool>> &stop)
{
    QList<FolderWalk> walks;
    for (const QString &folder : folders) {
        if (stop->load())
            break;
        FolderWalk walk;
        walk.path = folder;
        walk.offer = offerLocalPaths({folder}, &walk.unreadable, stop.get());
        walks.append(std::move(walk));
    }
    return walks;
}

// At most this many skipped links are named in the message; the count says the rest.
constexpr qsizetype namedLinks = 3;

// The dialog shown while the receiver decides: a title, a spinning bar, a line and Cancel, which
// (like Escape and closing the dialog) rejects it.
RoundedDialog *makeWaitingDialog(QWidget *parent, const AppLocalizations &t)
{
    // The dialog is returned unopened, so the caller can connect to its rejected signal first.
    auto *dialog = new RoundedDialog(parent);
    dialog->setObjectName(QStringLiteral("WaitingForReceiver"));
    dialog->setTitle(t.waitingForReceiver());
    auto *spinner = new QProgressBar(dialog);
    spinner->setRange(0, 0); // busy: it moves without a value
    spinner->setTextVisible(false);
    spinner->setAccessibleName(t.waitingForReceiver());
    dialog->contentLayout()->addWidget(spinner);
    auto *subtitle = new QLabel(t.waitingForReceiverSubtitle(), dialog);
    subtitle->setWordWrap(true);
    subtitle->setProperty("textStyle", QStringLiteral("bodyMedium"));
    subtitle->setProperty("secondary", true);
    dialog->contentLayout()->addWidget(subtitle);
    dialog->setAccessibleDescription(t.waitingForReceiverSubtitle());
    dialog->addButton(t.cancel(), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("WaitingCancel"));
    return dialog;
}

} // namespace

FilePickerPage::FilePickerPage(PageContext context, std::optional<DeviceInfo> target, QWidget *parent)
    : Page(context, parent, Chrome::titleBar)
    , m_target(std::move(target))
{
    setAcceptDrops(true);
    auto *layout = pageLayout();


    m_targetStrip = new QWidget(this);
    m_targetStrip->setObjectName(QStringLiteral("FilePickerTarget"));
    m_targetStrip->setAttribute(Qt::WA_StyledBackground);
    auto *strip = new QHBoxLayout(m_targetStrip);
    strip->setContentsMargins(sideMargin, 12, sideMargin, 12);
    strip->setSpacing(10);
    m_targetIcon = new QLabel(m_targetStrip);
    strip->addWidget(m_targetIcon);
    m_targetLabel = new QLabel(m_targetStrip);
    m_targetLabel->setObjectName(QStringLiteral("FilePickerTargetLabel"));
    m_targetLabel->setTextFormat(Qt::PlainText);
    m_targetLabel->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_targetLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    strip->addWidget(m_targetLabel, 1);
    m_targetStrip->setVisible(m_target.has_value());
    layout->addWidget(m_targetStrip);

    m_area = new QStackedWidget(this);
    m_empty = new QWidget(m_area);
    m_empty->setObjectName(QStringLiteral("FilePickerEmpty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(sideMargin, 0, sideMargin, 0);
    emptyLayout->setSpacing(12);
    emptyLayout->addStretch(1);
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setFixedSize(emptyCircleSide, emptyCircleSide);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    m_emptyText = makeSecondaryLabel(QStringLiteral("bodyMedium"), m_empty);
    emptyLayout->addWidget(m_emptyText);
    m_dropHint = makeSecondaryLabel(QStringLiteral("bodySmall"), m_empty);
    emptyLayout->addWidget(m_dropHint);
    emptyLayout->addStretch(1);
    m_area->addWidget(m_empty);

    auto *scroll = new ScrollColumn(QMargins(sideMargin, 12, sideMargin, 12), 10, m_area);
    scroll->setObjectName(QStringLiteral("FilePickerList"));
    m_listPage = scroll->column();
    m_listLayout = scroll->columnLayout();
    m_area->addWidget(scroll);
    layout->addWidget(m_area, 1);

    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("FilePickerBottomBar"));
    m_bottomBar->setAttribute(Qt::WA_StyledBackground);
    TransientMessage::keepClear(m_bottomBar);
    auto *bottom = new QHBoxLayout(m_bottomBar);
    // Four buttons side by side: the gaps stay small so that their labels are never cut.
    bottom->setContentsMargins(bottomBarMargin, 14, bottomBarMargin, 20);
    bottom->setSpacing(10);
    m_select = new QPushButton(m_bottomBar);
    m_select->setObjectName(QStringLiteral("FilePickerSelect"));
    m_select->setProperty("outlined", true);
    m_select->setFocusPolicy(Qt::StrongFocus);
    m_select->setIconSize(QSize(buttonIconSide, buttonIconSide));
    connect(m_select, &QPushButton::clicked, this, [this] { pickFiles(); });
    bottom->addWidget(m_select, 1);
    m_selectFolder = new QPushButton(m_bottomBar);
    m_selectFolder->setObjectName(QStringLiteral("FilePickerSelectFolder"));
    m_selectFolder->setProperty("outlined", true);
    m_selectFolder->setFocusPolicy(Qt::StrongFocus);
    m_selectFolder->setIconSize(QSize(buttonIconSide, buttonIconSide));
    connect(m_selectFolder, &QPushButton::clicked, this, [this] { pickFolder(); });
    bottom->addWidget(m_selectFolder, 1);
    m_share = new QPushButton(m_bottomBar);
    m_share->setObjectName(QStringLiteral("FilePickerShare"));
    m_share->setProperty("outlined", true);
    m_share->setFocusPolicy(Qt::StrongFocus);
    connect(m_share, &QPushButton::clicked, this, [this] { shareByLink(); });
    bottom->addWidget(m_share, 1);
    m_send = new QPushButton(m_bottomBar);
    m_send->setObjectName(QStringLiteral("FilePickerSend"));
    m_send->setProperty("filled", true);
    m_send->setFocusPolicy(Qt::StrongFocus);
    m_send->setIconSize(QSize(buttonIconSide, buttonIconSide));
    connect(m_send, &QPushButton::clicked, this, [this] { sendFiles(); });
    bottom->addWidget(m_send, 1);
    layout->addWidget(m_bottomBar);

    connect(&m_answerBound, &ReceiverAnswerBound::expired, this, &FilePickerPage::answerTimedOut);
    m_spinner.setInterval(spinnerStepMsec);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerAngle = (m_spinnerAngle + spinnerDegreesPerStep) % 360;
        if (m_spinning)
            m_spinning->setIcon(spinnerIcon(AppColors::primary(this), m_spinnerAngle));
    });

    refreshLook();
    retranslate();
}

QWidget *FilePickerPage::fileArea() const
{
    return m_area->currentWidget();
}

void FilePickerPage::retranslate()
{
    const AppLocalizations &t = l10n();
    setTitleTexts(t.selectFiles(), t.back());
    setAccessibleName(t.selectFiles());
    if (m_target) {
        const QString text = t.tr(QStringLiteral("sendTo"), {{QStringLiteral("device"), oneLineDisplayText(m_target->alias)}});
        m_targetLabel->setText(text);
        m_targetLabel->setToolTip(text);
    }
    m_emptyText->setText(t.emptyFileList());
    m_dropHint->setText(t.dropFilesHint());
    m_select->setText(t.selectFiles());
    m_select->setAccessibleName(t.selectFiles());
    m_selectFolder->setText(t.selectFolder());
    m_selectFolder->setAccessibleName(t.selectFolder());
    for (FileItem *item : std::as_const(m_items))
        item->retranslate(t);
    refresh();
}

void FilePickerPage::refresh()
{
    const AppLocalizations &t = l10n();
    const QString label = m_files.isEmpty()
                              ? t.send()
                              : t.send() + QStringLiteral(" (") + QString::number(m_files.size()) + QLatin1Char(')');
    m_send->setText(label);
    m_send->setAccessibleName(label);
    // What a folder still being read will add is not in the selection yet.
    m_send->setEnabled(!m_files.isEmpty() && !m_walking);
    m_share->setText(t.shareByLink());
    m_share->setAccessibleName(t.shareByLink());
    m_share->setEnabled(!m_files.isEmpty() && !m_walking);
    m_select->setEnabled(!m_picking);
    m_selectFolder->setEnabled(!m_picking);
    m_area->setCurrentIndex(m_items.isEmpty() && !m_reading ? 0 : 1);
}

void FilePickerPage::refreshLook()
{
    const QColor primary = AppColors::primary(this);
    const QColor secondary = AppColors::textSecondary(this);
    const Theme &theme = AppTheme::forBrightness(AppColors::brightnessAt(this));
    m_targetIcon->setPixmap(AppIcons::icon(AppIcon::phone, primary).pixmap(stripIconSide, stripIconSide));
    m_targetStrip->setStyleSheet(QStringLiteral("#FilePickerTarget { background: %1; }").arg(cssRgba(primary, stripTintAlpha)));
    m_targetLabel->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(primary.name()));
    m_emptyIcon->setPixmap(AppIcons::icon(AppIcon::plus, secondary).pixmap(emptyIconSide, emptyIconSide));
    m_emptyIcon->setStyleSheet(QStringLiteral("border: 3px solid %1; border-radius: %2px;")
                                   .arg(secondary.name())
                                   .arg(emptyCircleSide / 2));
    QColor line = theme.onSurface;
    line.setAlpha(30);
    m_bottomBar->setStyleSheet(QStringLiteral("#FilePickerBottomBar { border-top: 1px solid %1; }").arg(cssRgba(line, line.alpha())));
    if (m_spinning != m_select)
        m_select->setIcon(AppIcons::icon(AppIcon::plus, primary));
    if (m_spinning != m_selectFolder)
        m_selectFolder->setIcon(AppIcons::icon(AppIcon::folder, primary));
    m_send->setIcon(AppIcons::icon(AppIcon::send, theme.onPrimary));
}

void FilePickerPage::setPicking(bool picking, QPushButton *button)
{
    m_picking = picking;
    if (picking) {
        m_spinning = button;
        if (m_spinning)
            m_spinning->setIcon(spinnerIcon(AppColors::primary(this), m_spinnerAngle));
        m_spinner.start();
    } else {
        m_spinner.stop();
        m_spinning = nullptr;
        refreshLook();
    }
    refresh();
}

bool FilePickerPage::isInPlace() const
{
    // The page object can outlive its place on the router's stack, so code that resumes after a
    // wait asks this before it shows messages, moves the focus or navigates.
    return router().contains(this);
}

void FilePickerPage::addPicked(const QList<PickedFile> &picked)
{
    const qint64 timeMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(registry().clock().now().time_since_epoch()).count();
    const QList<FileInfo> files = PickedFiles::toFileInfos(picked, timeMs);
    for (const FileInfo &file : files)
        addItem(new FileItem(file, m_listPage));
    collectSelection();
    refresh();
}

void FilePickerPage::addItem(FileItem *item)
{
    item->retranslate(l10n());
    connect(item, &FileItem::removeRequested, this, [this, item] { removeItem(item); });
    m_listLayout->insertWidget(static_cast<int>(m_items.size()), item);
    m_items.append(item);
}

void FilePickerPage::collectSelection()
{
    m_files.clear();
    m_emptyFolders.clear();
    // Folders named like another selected item travel under names of their own, so that the
    // receiver keeps them apart.
    QStringList looseNames;
    QStringList folderNames;
    for (const FileItem *item : std::as_const(m_items))
        (item->isFolder() ? folderNames : looseNames).append(item->name());
    const QStringList tops = distinctTopNames(looseNames, folderNames);
    qsizetype folderIndex = 0;
    for (FileItem *item : std::as_const(m_items)) {
        if (!item->isFolder()) {
            m_files.append(item->files());
            continue;
        }
        const QString &top = tops.at(folderIndex++);
        if (top != item->shownName()) {
            item->setSentName(top);
            item->retranslate(l10n());
        }
        if (top == item->name()) {
            m_files.append(item->files());
            m_emptyFolders.append(item->emptyFolders());
            continue;
        }
        for (FileInfo file : item->files()) {
            file.relativePath = withTopFolder(file.relativePath.value_or(file.fileName), top);
            m_files.append(std::move(file));
        }
        for (const QString &folder : item->emptyFolders())
            m_emptyFolders.append(withTopFolder(folder, top));
    }
}

bool FilePickerPage::addWalkedFolder(const QString &path, const std::optional<LocalOffer> &offer,
                                     const QString &unreadable, QStringList *skippedLinks, QString *problem)
{
    const QFileInfo folder(path);
    if (!offer) {
        *problem = l10n().tr(QStringLiteral("folderNotAdded"), {{QStringLiteral("path"), QDir::toNativeSeparators(unreadable)},
                                                                {QStringLiteral("name"), folder.fileName()}});
        return false;
    }
    const QDir parent = folder.absoluteDir();
    for (const QString &link : offer->skippedLinks)
        skippedLinks->append(QDir::toNativeSeparators(parent.relativeFilePath(link)));
    addItem(new FileItem(folder.fileName(), offer->files, offer->emptyFolders, m_listPage));
    return true;
}

QWidget *FilePickerPage::makeReadingRow(const QString &names)
{
    // Where the folder's row will come: what is being read, and a bar that moves without a value.
    auto *row = new QWidget(m_listPage);
    row->setObjectName(QStringLiteral("FilePickerReading"));
    auto *lines = new QVBoxLayout(row);
    lines->setContentsMargins(14, 10, 14, 10);
    lines->setSpacing(8);
    const QString text = l10n().tr(QStringLiteral("readingFolder"), {{QStringLiteral("name"), names}});
    auto *label = makeSecondaryLabel(QStringLiteral("bodyMedium"), row);
    label->setText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lines->addWidget(label);
    auto *bar = new QProgressBar(row);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    bar->setAccessibleName(text);
    lines->addWidget(bar);
    return row;
}

QCoro::Task<> FilePickerPage::addPaths(QStringList paths)
{
    QList<PickedFile> files;
    QStringList folders;
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        if (info.isDir())
            folders.append(info.absoluteFilePath());
        else
            files.append({info.fileName(), info.size(), info.absoluteFilePath()});
    }
    if (!files.isEmpty())
        addPicked(files);
    if (folders.isEmpty() || m_walking)
        co_return;
    // A folder may hold a million files: it is read on a worker, while the list says so, the
    // select-folder button spins and the page takes no other pick, drop or send; the rows come
    // when the walk is done.
    QPointer<FilePickerPage> self(this);
    const bool ownSpinner = !m_picking; // a pick from the dialog spins already
    if (ownSpinner)
        setPicking(true, m_selectFolder);
    m_walking = true;
    QStringList names;
    for (const QString &folder : std::as_const(folders))
        names.append(oneLineDisplayText(QFileInfo(folder).fileName()));
    m_reading = makeReadingRow(names.join(QStringLiteral(", ")));
    m_listLayout->insertWidget(static_cast<int>(m_items.size()), m_reading);
    m_reading->show(); // now, not after the next turn of the event loop
    refresh();
    const QList<FolderWalk> walks = co_await QtConcurrent::run(walkFolders, folders, m_walkStop);
    if (!self)
        co_return;
    m_walking = false;
    delete m_reading;
    m_reading = nullptr;
    QStringList skipped;
    QStringList problems;
    for (const FolderWalk &walk : walks) {
        QString problem;
        if (!addWalkedFolder(walk.path, walk.offer, walk.unreadable, &skipped, &problem))
            problems.append(problem);
    }
    collectSelection();
    if (ownSpinner)
        setPicking(false);
    refresh();
    // What could not be read first: it changes what is sent.
    QStringList said = problems;
    if (!skipped.isEmpty()) {
        QString names = skipped.mid(0, namedLinks).join(QStringLiteral(", "));
        if (skipped.size() > namedLinks)
            names += QStringLiteral(", …");
        said.append(format::counted(l10n(), QStringLiteral("linksSkipped"), skipped.size(),
                                    {{QStringLiteral("names"), names}}));
    }
    if (!said.isEmpty() && isInPlace())
        TransientMessage::show(this, said.join(u'\n'), TransientMessage::defaultMsec * 2);
}

void FilePickerPage::removeItem(FileItem *item)
{
    // The selection cannot change while the offer waits for its answer.
    if (m_sending)
        return;
    const qsizetype index = m_items.indexOf(item);
    if (index < 0)
        return;
    const bool hadFocus = item->isAncestorOf(QApplication::focusWidget());
    m_items.removeAt(index);
    collectSelection();
    item->hide();
    item->deleteLater();
    refresh();
    // Keep the keyboard in the list: the next row's ×, else the previous one's, else select.
    if (hadFocus) {
        if (!m_items.isEmpty())
            m_items.at(qMin(index, m_items.size() - 1))->removeButton()->setFocus(Qt::OtherFocusReason);
        else
            m_select->setFocus(Qt::OtherFocusReason);
    }
}

QCoro::Task<> FilePickerPage::pickFiles()
{
    return pick(false);
}

QCoro::Task<> FilePickerPage::pickFolder()
{
    return pick(true);
}

QCoro::Task<> FilePickerPage::pick(bool folder)
{
    if (m_picking)
        co_return;
    QPushButton *button = folder ? m_selectFolder : m_select;
    setPicking(true, button);
    QPointer<FilePickerPage> self(this);
    PermissionService &permissions = registry().permissionService();
    FileDialogService &dialog = fileDialog();
    const QString title = folder ? l10n().selectFolder() : l10n().selectFiles();
    QWidget *over = this; // the dialog goes over its window, with the texts found from here
    try {
        const bool granted = co_await permissions.requestStoragePermission();
        if (!self)
            co_return;
        if (!granted) {
            if (isInPlace())
                TransientMessage::show(this, l10n().needStoragePermission());
        } else if (folder) {
            const std::optional<QString> chosen = co_await dialog.pickFolder(over, title);
            if (!self)
                co_return;
            // (Named: GCC 12 cannot take a braced list into an awaited call.)
            const QStringList paths = chosen ? QStringList{*chosen} : QStringList();
            co_await addPaths(paths);
            if (!self)
                co_return;
        } else {
            const std::optional<QList<PickedFile>> picked = co_await dialog.pickFiles(over, title);
            if (!self)
                co_return;
            if (picked)
                addPicked(*picked);
        }
    } catch (const std::exception &e) {
        if (self && isInPlace())
            TransientMessage::show(this, l10n().selectFileFailed() + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    if (self) {
        setPicking(false);
        // The select button lost the keyboard when it was disabled for the dialog: give it to
        // the next step (send, or select again), so that Tab and Enter work without the mouse.
        if (isInPlace())
            (m_send->isEnabled() ? m_send : button)->setFocus(Qt::OtherFocusReason);
    }
}

FilePickerPage::~FilePickerPage()
{
    // A folder still being read is not read to its end for nobody.
    m_walkStop->store(true);
    // A page that goes while its offer waits (the program quits) takes the offer with it.
    if (m_withdrawal)
        m_withdrawal->withdraw(QStringLiteral("Offer withdrawn"));
}

void FilePickerPage::setReceiverAnswerTimeout(std::chrono::milliseconds timeout)
{
    m_answerBound.setTimeout(timeout);
}

void FilePickerPage::closeWaitingDialog()
{
    m_answerBound.stop();
    if (m_waiting) {
        RoundedDialog *dialog = m_waiting;
        m_waiting = nullptr;
        dialog->disconnect(this);
        // (Already closed when its own Cancel, Escape or close is why.)
        if (dialog->isVisible())
            dialog->done(QDialog::Accepted);
        dialog->deleteLater();
    }
}

void FilePickerPage::openWaitingDialog(const std::shared_ptr<OfferWithdrawal> &withdrawal)
{
    m_withdrawal = withdrawal;
    m_waiting = makeWaitingDialog(this, l10n());
    // Cancel, Escape and closing the dialog take the offer back.
    connect(m_waiting, &QDialog::rejected, this, [this] { withdrawOffer(l10n().tr(QStringLiteral("offerWithdrawnBySender"))); });
    m_answerBound.start();
    m_waiting->open();
}

void FilePickerPage::withdrawOffer(const QString &message)
{
    // Taking the handle out of the member lets only the first caller through: if Cancel and the
    // timer both fire, the second finds null and returns, and a single message is shown.
    const std::shared_ptr<OfferWithdrawal> withdrawal = std::exchange(m_withdrawal, nullptr);
    if (!withdrawal)
        return;
    closeWaitingDialog();
    // The page is free at once; the offer's own wait ends as soon as its request is cut.
    withdrawal->withdraw(message);
    // The flag is cleared here because sendFiles returns without touching it once its offer is
    // withdrawn. The user can thus send again before the old request has finished.
    m_sending = false;
    refresh();
    if (isInPlace())
        TransientMessage::show(this, message);
}

void FilePickerPage::answerTimedOut()
{
    withdrawOffer(m_answerBound.expiredText(l10n(), m_target ? m_target->alias : QString()));
}

QCoro::Task<> FilePickerPage::sendFiles()
{
    if (m_files.isEmpty() || m_sending)
        co_return;
    if (!m_target) {
        TransientMessage::show(this, l10n().targetDeviceNotSelected());
        co_return;
    }
    m_sending = true;
    QPointer<FilePickerPage> self(this);
    const QList<FileInfo> files = m_files;
    const QStringList emptyFolders = m_emptyFolders;
    const DeviceInfo target = *m_target;
    TransferService &service = registry().transferService();
    const auto withdrawal = std::make_shared<OfferWithdrawal>();
    openWaitingDialog(withdrawal);
    try {
        const PrepareUploadResponse response = co_await service.prepareUpload(files, target, withdrawal, emptyFolders);
        // Taken back (Cancel, the bound on the wait, the page gone): withdrawOffer has said so.
        if (!self || withdrawal->isWithdrawn())
            co_return;
        m_withdrawal = nullptr;
        closeWaitingDialog();
        if (response.rejected) {
            if (isInPlace())
                TransientMessage::show(this, failureText(l10n(), failureOfOfferRefusal(response.rejectReason)));
            m_sending = false;
            co_return;
        }
        std::optional<QString> pin;
        if (response.pinRequired && isInPlace()) {
            pin = co_await PinPrompt::ask(this, l10n());
            if (!self)
                co_return;
            if (!pin) {
                // The receiver accepted and waits for the files: tell it they will not come.
                service.abandonOffer(target, response);
                m_sending = false;
                co_return;
            }
        }
        if (isInPlace()) {
            TransferPageArgs args;
            args.device = target;
            args.files = files;
            args.direction = TransferDirection::send;
            args.prepareResponse = response;
            args.pin = pin;
            args.emptyFolders = emptyFolders;
            router().push(routes::transfer, args);
        } else {
            service.abandonOffer(target, response);
        }
    } catch (const std::exception &e) {
        if (self && !withdrawal->isWithdrawn()) {
            m_withdrawal = nullptr;
            closeWaitingDialog();
            if (isInPlace())
                TransientMessage::show(this, l10n().transferFailed() + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    }
    if (self && !withdrawal->isWithdrawn())
        m_sending = false;
}

void FilePickerPage::dragEnterEvent(QDragEnterEvent *event)
{
    if (!m_sending && !m_walking && !droppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void FilePickerPage::dragMoveEvent(QDragMoveEvent *event)
{
    if (!m_sending && !m_walking)
        event->acceptProposedAction();
    else
        event->ignore();
}

void FilePickerPage::dropEvent(QDropEvent *event)
{
    const QStringList paths = droppedPaths(event->mimeData());
    if (m_sending || m_walking || paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    addPaths(paths);
}

void FilePickerPage::shareByLink()
{
    TransferService &transfer = registry().transferService();
    // When the transfer service is not listening, a message is shown and no share is opened.
    if (!transfer.isListening()) {
        TransientMessage::show(this, l10n().shareUnavailable());
        return;
    }
    QList<SharedFile> files;
    for (const FileInfo &f : std::as_const(m_files))
        files.append(SharedFile{f.filePath.value_or(QString()), f.fileName, f.fileSize});
    BrowserShares &shares = transfer.browserShares();
    const std::optional<QString> token = shares.open(ShareKind::send, files);
    if (!token)
        return;
    // The handler below copies the token, because the local one is gone by the time the dialog is
    // destroyed. With the shares object as the connection's context, the handler is dropped if
    // that object is destroyed first.
    RoundedDialog *dialog = openShareDialog(this, transfer, *token, ShareKind::send);
    // The share lasts as long as its dialog, however that ends.
    connect(dialog, &QObject::destroyed, &shares, [&shares, token = *token] { shares.end(token); });
    dialog->open();
}

} // namespace wispline
