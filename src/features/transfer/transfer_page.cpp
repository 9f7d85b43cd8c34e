#include "features/transfer/transfer_page.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "app/router.h"
#include "app/routes.h"
#include "core/network/transfer/offer_entries.h"
#include "core/network/transfer_service.h"
#include "core/providers/provider_registry.h"
#include "core/utils/progress_text.h"
#include "features/file_picker/pin_prompt.h"
#include "l10n/app_localizations.h"
#include "l10n/failure_texts.h"
#include "l10n/formatting.h"
#include "shared/theme/app_colors.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/progress_ring.h"
#include "shared/widgets/transient_message.h"

Q_LOGGING_CATEGORY(lcTransferPage, "wispline.ui.transfer")

using namespace Qt::StringLiterals;

namespace wispline {

namespace {
constexpr int percentPointSize = 40;
constexpr int percentSignPointSize = 20;
constexpr int fileNameLines = 2;
// The stored path of the last file comes with the answer to its upload, just after the task's
// final snapshot; the complete page waits this long for it at most.
constexpr std::chrono::milliseconds savedPathWait{3000};

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

// The receiver refused the PIN: asked again over the page, saying so and how many tries are left.
// Dismissed, the transfer is cancelled as with the cancel button (its receiver is told), and the
// page goes back to the selection.
QCoro::Task<std::optional<QString>> askPinAgain(QPointer<TransferPage> page, int triesLeft)
{
    if (!page)
        co_return std::nullopt;
    const AppLocalizations *texts = AppLocalizations::of(page);
    if (!texts)
        co_return std::nullopt;
    const QString message = texts->tr(u"pinTryAgain"_s, {{u"count"_s, QString::number(triesLeft)}});
    std::optional<QString> pin = co_await PinPrompt::ask(page, *texts, message);
    if (!pin && page)
        page->handleBack();
    co_return pin;
}
} // namespace

TransferPage::TransferPage(PageContext context, std::optional<TransferPageArgs> args, QWidget *parent)
    : Page(context, parent, Chrome::titleBar)
    , m_args(std::move(args))
{
    if (m_args && m_args->direction == TransferDirection::receive && m_args->taskId)
        m_taskId = m_args->taskId;

    auto *layout = pageLayout();

    auto *body = new QVBoxLayout();
    body->setContentsMargins(32, 24, 32, 32);
    body->addStretch(1);

    m_ring = new ProgressRing(this);
    m_ring->setObjectName(u"TransferRing"_s);
    auto *centre = new QVBoxLayout(m_ring);
    centre->setAlignment(Qt::AlignCenter);
    auto *figure = new QHBoxLayout();
    figure->setSpacing(2);
    figure->setAlignment(Qt::AlignCenter);
    m_percent = new QLabel(m_ring);
    m_percent->setObjectName(u"TransferPercent"_s);
    QFont big = m_percent->font();
    big.setPointSize(percentPointSize);
    big.setBold(true);
    m_percent->setFont(big);
    m_percentSign = new QLabel(u"%"_s, m_ring);
    QFont sign = m_percentSign->font();
    sign.setPointSize(percentSignPointSize);
    m_percentSign->setFont(sign);
    m_percentSign->setProperty("secondary", true);
    figure->addWidget(m_percent, 0, Qt::AlignBaseline);
    figure->addWidget(m_percentSign, 0, Qt::AlignBaseline);
    centre->addLayout(figure);
    body->addWidget(m_ring, 0, Qt::AlignHCenter);
    body->addSpacing(28);

    m_fileName = new ElidedLabel(fileNameLines, this);
    m_fileName->setObjectName(u"TransferFileName"_s);
    m_fileName->setAlignment(Qt::AlignCenter);
    m_fileName->setProperty("textStyle", u"titleMedium"_s);
    body->addWidget(m_fileName);
    body->addSpacing(10);

    auto *figures = new QHBoxLayout();
    figures->setSpacing(24);
    figures->addStretch(1);
    m_speed = new QLabel(this);
    m_speed->setObjectName(u"TransferSpeed"_s);
    m_remaining = new QLabel(this);
    m_remaining->setObjectName(u"TransferRemaining"_s);
    for (QLabel *label : {m_speed, m_remaining}) {
        label->setProperty("textStyle", u"bodySmall"_s);
        label->setProperty("secondary", true);
        figures->addWidget(label);
    }
    figures->addStretch(1);
    body->addLayout(figures);
    body->addSpacing(36);

    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(u"CancelTransferButton"_s);
    m_cancel->setProperty("outlined", true);
    m_cancel->setProperty("danger", true);
    m_cancel->setAutoDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &TransferPage::_cancelTransfer);
    body->addWidget(m_cancel, 0, Qt::AlignHCenter);
    body->addStretch(2);
    layout->addLayout(body, 1);

    connect(&m_answerBound, &ReceiverAnswerBound::expired, this, &TransferPage::answerTimedOut);
    _setupTaskListeners();
    retranslate();
    // After the first frame: the job starts once the page is on screen.
    QTimer::singleShot(0, this, [this] { _startTransfer(); });
}

void TransferPage::_setupTaskListeners()
{
    TransferService &service = registry().transferService();
    connect(&service, &TransferService::taskUpdatesStream, this, &TransferPage::onSnapshot);
    connect(&service, &TransferService::fileReceived, this,
            [this](const QString &taskId, const FileInfo &file, const QString &savedPath) {
                onFileReceived(taskId, file, savedPath);
            });
}

QCoro::Task<> TransferPage::_startTransfer()
{
    if (_started)
        co_return;
    _started = true;
    if (!m_args)
        co_return;
    TransferService &service = registry().transferService();
    if (m_args->direction == TransferDirection::send) {
        QPointer<TransferPage> self(this);
        m_taskId = service.startSend(m_args->files, m_args->pin, m_args->prepareResponse, m_args->device,
                                     [self](int triesLeft) { return askPinAgain(self, triesLeft); }, m_args->emptyFolders);
        // What it published before this page knew its id.
        if (const std::shared_ptr<TransferTask> live = service.task(*m_taskId))
            onSnapshot(snapshotOf(*live));
        co_return;
    }

    if (m_taskId) {
        // The task the receive page registered; one that ended before now moves on at once.
        if (const std::shared_ptr<TransferTask> live = service.task(*m_taskId)) {
            const TransferTaskSnapshot snapshot = snapshotOf(*live);
            show(snapshot);
            _handleTaskCompletion(*snapshot);
        }
        co_return;
    }
    // Opened without a task id: the service's active task, shown as it is; the page moves on only
    // with a later snapshot of it, since a finished one may be an earlier transfer's.
    if (const TransferTaskSnapshot active = service.activeTask()) {
        m_taskId = active->id;
        show(active);
        qCDebug(lcTransferPage).noquote() << u"获取活动任务: "_s + transferStatusName(active->status) + u", 文件数: "_s
                                                 + QString::number(active->files.size());
    }
}

void TransferPage::onSnapshot(const TransferTaskSnapshot &snapshot)
{
    if (!snapshot)
        return;
    // Another transfer running at the same time is none of this page's business.
    if (!m_taskId || snapshot->id != *m_taskId)
        return;
    if (snapshot != m_task)
        show(snapshot);
    _logTaskUpdate(*snapshot);
}

void TransferPage::onFileReceived(const QString &taskId, const FileInfo &file, const QString &savedPath)
{
    if (!m_taskId || taskId != *m_taskId)
        return;
    m_lastSavedPath = savedPath;
    m_savedPaths.append(savedPath);
    ++m_filesSaved;
    // A folder's files add up in its one entry, placed where its first file came.
    const QString folder = receivedTopFolder(file, savedPath);
    if (!folder.isEmpty()) {
        for (SavedEntry &entry : m_savedEntries) {
            if (entry.isFolder && entry.path == folder) {
                ++entry.fileCount;
                entry.size += file.fileSize;
                return;
            }
        }
    }
    m_savedEntries.append({folder.isEmpty() ? savedPath : folder, !folder.isEmpty(), 1, file.fileSize});
}

void TransferPage::show(TransferTaskSnapshot task)
{
    m_task = std::move(task);
    // A send waiting for its answer is pending; the bound runs from its first pending snapshot.
    if (m_task && m_task->direction == TransferDirection::send && m_task->status == TransferStatus::pending)
        m_answerBound.start();
    else
        m_answerBound.stop();
    redraw();
}

void TransferPage::_logTaskUpdate(const TransferTask &task)
{
    const bool pastLast = task.currentFileIndex >= task.files.size();
    const qint64 currentSize = pastLast ? 0 : task.files.at(task.currentFileIndex).fileSize;
    qCDebug(lcTransferPage).noquote() << u"任务状态更新: "_s + transferStatusName(task.status) + u", 当前文件: "_s
                                             + task.currentFileName() + u", 进度: "_s
                                             + oneDecimal(task.progress() * 100) + u"%, 已发送: "_s
                                             + QString::number(task.totalBytesSent) + u" bytes, 当前文件进度: "_s
                                             + QString::number(task.currentFileBytesSent) + u"/"_s
                                             + QString::number(currentSize);
    _handleTaskCompletion(task);
}

void TransferPage::_handleTaskCompletion(const TransferTask &task)
{
    if (_completionHandled)
        return;
    if (task.status != TransferStatus::completed && task.status != TransferStatus::failed)
        return;
    _completionHandled = true;
    CompletePageArgs args;
    args.success = task.status == TransferStatus::completed;
    args.fileCount = static_cast<int>(task.files.size());
    args.direction = task.direction;
    if (!*args.success) {
        // Said in the user's language; a peer's own words are shown as its detail.
        const Failure failure = task.endFailure();
        args.errorMessage = failureText(l10n(), failure);
        // The same selection to the same device, offered afresh (a receiver that kept what
        // arrived asks only for the rest). Not when the receiver said no: offering the same
        // again at once is not a resume; Back to Retry still leads to a new offer.
        const bool receiverSaidNo = failure.kind == FailureKind::declined || failure.kind == FailureKind::refused;
        if (task.direction == TransferDirection::send && m_args && m_args->direction == TransferDirection::send
            && !receiverSaidNo) {
            TransferPageArgs again = *m_args;
            again.prepareResponse.reset();
            again.taskId.reset();
            args.sendAgain = again;
        }
    }
    const qint64 totalBytes = task.totalBytes();
    // The transfer's time ends here, not once the saved paths are in and the page moves on.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::system().now() - task.startTime);
    const bool waitForSavedPath = *args.success && task.direction == TransferDirection::receive;
    const int fileCount = *args.fileCount;
    // After the next frame, never while one is being built.
    QTimer::singleShot(0, this, [this, args, totalBytes, elapsed, waitForSavedPath, fileCount] {
        moveToComplete(args, totalBytes, elapsed, waitForSavedPath ? fileCount : 0);
    });
}

QCoro::Task<> TransferPage::moveToComplete(CompletePageArgs args, qint64 totalBytes,
                                           std::chrono::milliseconds elapsed, int filesToSave)
{
    QPointer<TransferPage> self(this);
    TransferService *service = &registry().transferService();
    const auto deadline = std::chrono::steady_clock::now() + savedPathWait;
    while (self && m_filesSaved < filesToSave) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                 - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        co_await qCoro(service, &TransferService::fileReceived, left);
    }
    if (!self)
        co_return;
    // A page pushed over this one meanwhile (an offer opened from the banner): the outcome is
    // shown once this page is on top again.
    Router *navigation = &router();
    while (self && navigation->contains(this) && navigation->currentPage() != this)
        co_await qCoro(navigation, &Router::currentChanged);
    if (!self || router().currentPage() != this)
        co_return;
    if (filesToSave > 0) {
        args.savedPath = m_lastSavedPath;
        args.savedPaths = m_savedPaths;
        args.savedEntries = m_savedEntries;
    }
    // The figures use the declared sizes and the time from acceptance to the end; a transfer
    // that failed has no meaningful time or speed (its declared total never moved), so none is
    // shown.
    args.totalSize = format::size(totalBytes);
    if (args.success.value_or(false)) {
        args.duration = format::duration(elapsed, l10n());
        args.speed = format::speed(elapsed.count() > 0 ? double(totalBytes) * 1000.0 / double(elapsed.count()) : 0.0);
    }
    router().replace(routes::complete, args);
}

void TransferPage::handleBack()
{
    _cancelTransfer();
}

void TransferPage::_cancelTransfer()
{
    leave(l10n().transferCancelled());
}

void TransferPage::answerTimedOut()
{
    // The job's offer is cut with the task, so the receiver sees it withdrawn.
    leave(m_answerBound.expiredText(l10n(), m_args ? m_args->device.alias : QString()));
}

QCoro::Task<> TransferPage::leave(QString said)
{
    m_answerBound.stop();
    // A page left before it started never starts its job.
    _started = true;
    _completionHandled = true;
    if (m_taskId)
        registry().transferService().cancelTransfer(*m_taskId);
    // Covered by a page pushed over it (the bound ran out under an offer's page): it goes once it
    // is on top again, rather than stay with a task that has ended.
    QPointer<TransferPage> self(this);
    Router *navigation = &router();
    while (self && navigation->contains(this) && navigation->currentPage() != this)
        co_await qCoro(navigation, &Router::currentChanged);
    if (!self || navigation->currentPage() != this)
        co_return;
    // Said where the user lands, so leaving is never silent (the peer's page says it too).
    QWidget *window = this->window();
    navigation->pop();
    TransientMessage::show(window, said);
}

void TransferPage::retranslate()
{
    const AppLocalizations &t = l10n();
    const bool receiving = m_args && m_args->direction == TransferDirection::receive;
    setTitleTexts(receiving ? t.receiving() : t.sending(), t.cancelTransfer());
    m_cancel->setText(t.cancelTransfer());
    redraw();
}

void TransferPage::refreshLook()
{
    redraw(); // the ring and the figure take their colours as they are drawn
}

void TransferPage::redraw()
{
    const AppLocalizations &t = l10n();
    const TransferTask *task = m_task.get();
    const double progress = task ? task->progress() : 0.0;
    const bool failed = task && task->status == TransferStatus::failed;
    m_ring->setIndeterminate(task && task->status == TransferStatus::pending);
    m_ring->setValue(progress);
    QColor track = AppColors::textSecondary(this);
    track.setAlphaF(static_cast<float>(ProgressRing::trackOpacity));
    m_ring->setColors(failed ? AppColors::danger(this) : AppColors::primary(this), track);

    const int percent = static_cast<int>(progress * 100);
    m_percent->setText(QString::number(percent));
    // Snapshots come up to ten times a second; restyle only when the colour really changed.
    const QString percentStyle = u"color: %1;"_s.arg(AppColors::primary(this).name());
    if (m_percent->styleSheet() != percentStyle)
        m_percent->setStyleSheet(percentStyle);
    m_ring->setAccessibleName(t.transferProgress() + u": "_s + QString::number(percent) + u"%"_s);

    QString name;
    if (task)
        name = task->currentFileName();
    else if (m_args && !m_args->files.isEmpty())
        name = m_args->files.first().fileName;
    else
        name = t.preparing();
    m_fileName->setFullText(name);
    // The page's own texts in the user's language (the task's speedText and remainingText are
    // fixed texts of the protocol record).
    std::optional<TransferFigures> figures;
    if (task) {
        const qint64 elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::system().now() - task->startTime).count();
        figures = TransferFigures::of(task->transferredBytes(), task->totalBytes(), elapsedMs,
                                      task->status == TransferStatus::completed, task->skippedBytes);
    }
    m_speed->setText(format::speed(figures ? figures->bytesPerSecond : 0.0));
    m_remaining->setText(format::remaining(figures ? figures->secondsLeft : std::nullopt, t));
}

} // namespace wispline
