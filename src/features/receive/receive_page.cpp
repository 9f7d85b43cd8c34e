#include "features/receive/receive_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/navigation_args.h"
#include "app/router.h"
#include "app/routes.h"
#include "core/network/discovery_service.h"
#include "core/network/transfer_service.h"
#include "core/permission/permission_service.h"
#include "core/providers/provider_registry.h"
#include "core/storage/settings_repository.h"
#include "core/utils/display_text.h"
#include "features/receive/offer_file_row.h"
#include "l10n/app_localizations.h"
#include "l10n/failure_texts.h"
#include "shared/theme/app_colors.h"
#include "shared/widgets/app_icons.h"
#include "shared/widgets/card.h"
#include "shared/widgets/rounded_dialog.h"
#include "shared/widgets/secondary_label.h"
#include "shared/widgets/share_dialog.h"
#include "shared/widgets/tinted_icon.h"
#include "shared/widgets/transient_message.h"
#include "l10n/formatting.h"

namespace wispline {

namespace {

constexpr int sideMargin = 24;
constexpr int avatarSide = 52;
constexpr int avatarIconSide = 26;
constexpr int noticeIconSide = 20;
constexpr int avatarTintAlpha = 38;  // about 15 %
constexpr int noticeTintAlpha = 26;  // about 10 %

// A rounded tinted box with an icon and a line of text.
QWidget *noticeBox(QWidget *parent, const QString &name, QLabel **icon, QLabel **text)
{
    // The box owns both labels as their parent; the caller only keeps the pointers it gets back.
    // They start empty: refreshLook() sets the icon and colours, retranslate() the words.
    auto *box = new QWidget(parent);
    // The style sheets in refreshLook() select the box by this name, so the tint applies to the
    // box and is not repeated on the labels inside it.
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    *icon = new QLabel(box);
    (*icon)->setFixedSize(noticeIconSide, noticeIconSide);
    row->addWidget(*icon, 0, Qt::AlignTop);
    *text = new QLabel(box);
    (*text)->setWordWrap(true);
    (*text)->setProperty("textStyle", QStringLiteral("bodySmall"));
    row->addWidget(*text, 1);
    return box;
}

} // namespace

ReceivePage::ReceivePage(PageContext context, std::optional<ReceiveRequest> request, QWidget *parent,
                         bool acceptAutomatically)
    : Page(context, parent, Chrome::titleBar)
    , m_discovery(&registry().discoveryService())
{
    auto *column = new QVBoxLayout;
    column->setContentsMargins(sideMargin, 8, sideMargin, 20);
    column->setSpacing(12);
    buildSenderCard(column);
    buildFileArea(column);
    buildNoticesAndAnswers(column);
    pageLayout()->addLayout(column, 1);
    followOffers(request);
    refreshLook();
    retranslate();
    // An offer that has just arrived, handed over by the shell: accepted by itself when the
    // settings say so, as if it had arrived here; it is still shown first.
    if (acceptAutomatically && m_request && acceptsAutomatically(*m_request, registry().settingsRepository().state()))
        QTimer::singleShot(0, this, [this] { accept(); });
}

void ReceivePage::buildSenderCard(QVBoxLayout *column)
{
    auto *senderCard = new Card(this);
    senderCard->setObjectName(QStringLiteral("Card"));
    auto *senderRow = new QHBoxLayout(senderCard);
    senderRow->setContentsMargins(16, 16, 16, 16);
    senderRow->setSpacing(14);
    m_avatar = new TintedIcon(AppIcon::phone, &AppColors::primary, avatarSide, avatarIconSide, avatarSide / 2, senderCard);
    m_avatar->setTintAlpha(avatarTintAlpha);
    senderRow->addWidget(m_avatar);
    auto *senderLines = new QVBoxLayout;
    senderLines->setSpacing(2);
    m_sender = new QLabel(senderCard);
    m_sender->setObjectName(QStringLiteral("ReceiveSender"));
    m_sender->setTextFormat(Qt::PlainText);
    m_sender->setProperty("textStyle", QStringLiteral("titleMedium"));
    m_sender->setStyleSheet(QStringLiteral("font-weight: 600;"));
    m_sender->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    senderLines->addWidget(m_sender);
    m_wantsToSend = new QLabel(senderCard);
    m_wantsToSend->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_wantsToSend->setProperty("secondary", true);
    senderLines->addWidget(m_wantsToSend);
    senderRow->addLayout(senderLines, 1);
    column->addWidget(senderCard);

}

// The heading, then the wait for an offer or its files, whichever is shown.
void ReceivePage::buildFileArea(QVBoxLayout *column)
{
    m_heading = new QLabel(this);
    m_heading->setProperty("textStyle", QStringLiteral("titleMedium"));
    m_heading->setStyleSheet(QStringLiteral("font-weight: 600; padding-top: 4px;"));
    column->addWidget(m_heading);

    m_area = new QStackedWidget(this);
    auto *waiting = new QWidget(m_area);
    waiting->setObjectName(QStringLiteral("ReceiveWaiting"));
    auto *waitingLayout = new QVBoxLayout(waiting);
    waitingLayout->addStretch(1);
    m_spinner = new QProgressBar(waiting);
    m_spinner->setRange(0, 0); // busy: it moves without a value
    m_spinner->setTextVisible(false);
    m_spinner->setMaximumWidth(160);
    waitingLayout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_waitingText = makeSecondaryLabel(QStringLiteral("bodyMedium"), waiting);
    waitingLayout->addWidget(m_waitingText);
    m_fromBrowser = new QPushButton(waiting);
    m_fromBrowser->setObjectName(QStringLiteral("ReceiveFromBrowser"));
    m_fromBrowser->setProperty("outlined", true);
    m_fromBrowser->setFocusPolicy(Qt::StrongFocus);
    connect(m_fromBrowser, &QPushButton::clicked, this, [this] { receiveFromBrowser(); });
    waitingLayout->addWidget(m_fromBrowser, 0, Qt::AlignHCenter);
    waitingLayout->addStretch(1);
    m_area->addWidget(waiting);

    // The card holds the scrolling rows, so its rounded corners stay in view.
    auto *listArea = new QWidget(m_area);
    listArea->setObjectName(QStringLiteral("ReceiveList"));
    auto *listAreaLayout = new QVBoxLayout(listArea);
    listAreaLayout->setContentsMargins(0, 0, 0, 0);
    auto *listCard = new Card(listArea);
    listAreaLayout->addWidget(listCard);
    auto *cardLayout = new QVBoxLayout(listCard);
    cardLayout->setContentsMargins(0, 8, 0, 8);
    auto *scroll = new QScrollArea(listCard);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    cardLayout->addWidget(scroll);
    m_listPage = new QWidget(scroll);
    m_listPage->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_listPage);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_more = new QLabel(m_listPage);
    m_more->setObjectName(QStringLiteral("ReceiveMoreFiles"));
    m_more->setAlignment(Qt::AlignCenter);
    m_more->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_more->setProperty("secondary", true);
    m_more->hide();
    m_listLayout->addWidget(m_more);
    m_listLayout->addStretch(1);
    scroll->setWidget(m_listPage);
    scroll->viewport()->setAutoFillBackground(false);
    m_area->addWidget(listArea);
    column->addWidget(m_area, 1);

}

void ReceivePage::buildNoticesAndAnswers(QVBoxLayout *column)
{
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("ReceiveTotal"));
    m_total->setAlignment(Qt::AlignCenter);
    m_total->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_total->setProperty("secondary", true);
    column->addWidget(m_total);

    m_pinNotice = noticeBox(this, QStringLiteral("ReceivePinNotice"), &m_pinIcon, &m_pinText);
    column->addWidget(m_pinNotice);
    m_spaceWarning = noticeBox(this, QStringLiteral("ReceiveSpaceWarning"), &m_spaceIcon, &m_spaceText);
    column->addWidget(m_spaceWarning);

    // The answer's row in a bar of its own, which a transient message never covers.
    auto *answerBar = new QWidget(this);
    auto *buttons = new QHBoxLayout(answerBar);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(16);
    TransientMessage::keepClear(answerBar);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("ReceiveCancel"));
    m_cancel->setProperty("outlined", true);
    m_cancel->setProperty("danger", true);
    m_cancel->setFocusPolicy(Qt::StrongFocus);
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    buttons->addWidget(m_cancel, 1);
    m_receive = new QPushButton(this);
    m_receive->setObjectName(QStringLiteral("ReceiveAccept"));
    m_receive->setProperty("filled", true);
    m_receive->setFocusPolicy(Qt::StrongFocus);
    connect(m_receive, &QPushButton::clicked, this, [this] { accept(); });
    buttons->addWidget(m_receive, 1);
    column->addSpacing(4);
    column->addWidget(answerBar);
}

void ReceivePage::followOffers(const std::optional<ReceiveRequest> &request)
{
    TransferService &transfer = registry().transferService();
    m_request = request ? request : transfer.pendingRequest();
    if (m_request)
        m_hasRoom = transfer.hasRoomFor(*m_request);
    // Only offers that arrive from now on can be accepted by themselves.
    connect(&transfer, &TransferService::receiveRequestStream, this, &ReceivePage::arrive);
    connect(&transfer, &TransferService::receiveRequestWithdrawn, this, &ReceivePage::withdrawn);
    connect(&transfer, &TransferService::taskUpdatesStream, this, &ReceivePage::taskUpdated);
    // A devices page below may already announce this device; its scan is not this page's to end.
    m_ownsScan = !m_discovery->isScanning();
    m_discovery->startScanning();
}

// m_discovery is a QPointer, so it reads as null if the service was destroyed before the page, and
// the scan is then left alone.
ReceivePage::~ReceivePage()
{
    // Leaving does not answer the offer: the sender keeps waiting for another answer.
    if (m_discovery && m_ownsScan)
        m_discovery->stopScanning();
    if (m_browserShare)
        registry().transferService().browserShares().end(*m_browserShare);
}

QWidget *ReceivePage::fileArea() const
{
    return m_area->currentWidget();
}

bool ReceivePage::acceptsAutomatically(const ReceiveRequest &offer, const SettingsRepository &settings)
{
    const QString &fingerprint = offer.sender.fingerprint;
    // Every condition must hold. For example, a trusted fingerprint whose sender is not verified
    // still waits for a press, and so does any offer from a browser. The check for an empty
    // fingerprint keeps a sender without one from being looked up at all.
    return !offer.fromBrowser && settings.autoAccept() && !offer.pinRequired && offer.senderVerified && !fingerprint.isEmpty()
           && settings.isTrustedDevice(fingerprint);
}

QString ReceivePage::totalSize(const QList<FileInfo> &files)
{
    // A 64-bit sum, since a few large files pass the 32-bit range: three of 2 GB already make 6
    // GB. These are the sizes the sender declared, not bytes received.
    qint64 sum = 0;
    for (const FileInfo &file : files)
        sum += file.fileSize;
    return format::size(sum);
}

bool ReceivePage::isShown() const
{
    return router().currentPage() == this;
}

void ReceivePage::retranslate()
{
    const AppLocalizations &t = l10n();
    setTitleTexts(t.receiveFile(), t.back());
    setAccessibleName(t.receiveFile());
    m_wantsToSend->setText(t.wantsToSend());
    m_heading->setText(t.fileList());
    m_waitingText->setText(t.waitingForSender());
    m_spinner->setAccessibleName(t.waitingForSender());
    // Seen by the receiver: the sender is the one who types the PIN.
    m_pinText->setText(t.pinNoticeForReceiver());
    m_spaceText->setText(t.notEnoughSpace());
    m_cancel->setText(t.cancel());
    m_cancel->setAccessibleName(t.cancel());
    m_receive->setText(t.receive());
    m_receive->setAccessibleName(t.receive());
    m_fromBrowser->setText(t.receiveFromBrowser());
    m_fromBrowser->setAccessibleName(t.receiveFromBrowser());
    showRequest();
}

void ReceivePage::showRequest()
{
    const AppLocalizations &t = l10n();
    const QList<FileInfo> files = m_request ? m_request->files : QList<FileInfo>();
    // Without an offer there is nobody to name and nothing to accept: only the wait is shown.
    m_sender->setText(!m_request                ? QString()
                      : m_request->fromBrowser ? t.tr(QStringLiteral("browserSender"),
                                                      {{QStringLiteral("address"), m_request->sender.address}})
                                               : oneLineDisplayText(m_request->sender.alias));
    m_sender->parentWidget()->setVisible(m_request.has_value());

    // Rows are made once per offer; a language change only re-reads the texts around them. A
    // sent folder is one row, each loose file another.
    const QStringList emptyFolders = m_request ? m_request->emptyFolders : QStringList();
    if (files != m_rowFiles || emptyFolders != m_rowEmptyFolders) {
        m_rowFiles = files;
        m_rowEmptyFolders = emptyFolders;
        m_entries = offerEntries(files, emptyFolders);
        qDeleteAll(m_rows);
        m_rows.clear();
        const qsizetype listed = qMin<qsizetype>(m_entries.size(), maxListedFiles);
        for (qsizetype i = 0; i < listed; ++i) {
            const OfferEntry &entry = m_entries.at(i);
            auto *row = entry.isFolder ? new OfferFileRow(entry, m_listPage)
                                       : new OfferFileRow(files.at(entry.files.first()), m_listPage);
            m_listLayout->insertWidget(static_cast<int>(i), row);
            m_rows.append(row);
        }
    }
    for (OfferFileRow *row : std::as_const(m_rows))
        row->retranslate(t);
    m_more->setVisible(m_entries.size() > m_rows.size());
    m_more->setText(
        t.tr(QStringLiteral("moreFiles"), {{QStringLiteral("count"), QString::number(m_entries.size() - m_rows.size())}}));

    m_area->setCurrentIndex(files.isEmpty() ? 0 : 1);
    m_total->setVisible(!files.isEmpty());
    m_total->setText(format::counted(t, QStringLiteral("totalFiles"), files.size(), {{QStringLiteral("size"), totalSize(files)}}));
    m_pinNotice->setVisible(m_request && m_request->pinRequired);
    m_spaceWarning->setVisible(m_request && !m_hasRoom);
    m_cancel->setEnabled(!m_responded);
    m_receive->setEnabled(m_request && !m_responded);
}

void ReceivePage::refreshLook()
{
    const QColor primary = AppColors::primary(this);
    const QColor danger = AppColors::danger(this);
    m_pinIcon->setPixmap(AppIcons::icon(AppIcon::lock, primary).pixmap(noticeIconSide, noticeIconSide));
    m_pinNotice->setStyleSheet(
        QStringLiteral("#ReceivePinNotice { background: %1; border-radius: 12px; }").arg(cssRgba(primary, noticeTintAlpha)));
    m_pinText->setStyleSheet(QStringLiteral("color: %1;").arg(primary.name()));
    m_spaceIcon->setPixmap(AppIcons::icon(AppIcon::warning, danger).pixmap(noticeIconSide, noticeIconSide));
    m_spaceWarning->setStyleSheet(
        QStringLiteral("#ReceiveSpaceWarning { background: %1; border-radius: 12px; }").arg(cssRgba(danger, noticeTintAlpha)));
    m_spaceText->setStyleSheet(QStringLiteral("color: %1;").arg(danger.name()));
}

void ReceivePage::arrive(const ReceiveRequest &offer)
{
    // Under another page, the shell brings the offer to the user (its banner).
    if (!isShown() || !takeOffer(offer))
        return;
    // This must come after takeOffer(), because accept() works on m_request and not on an offer
    // passed to it.
    if (acceptsAutomatically(offer, registry().settingsRepository().state()))
        accept();
}

bool ReceivePage::takeOffer(const ReceiveRequest &offer)
{
    // An offer already on screen, or answered here, is not replaced; the new one stays unanswered.
    if (m_responded || m_request || offer.isAnswered())
        return false;
    // Room is checked once, when the offer is taken, and the result is kept for later redraws.
    // Both members are set before showRequest() reads them.
    m_request = offer;
    m_hasRoom = registry().transferService().hasRoomFor(offer);
    showRequest();
    return true;
}

// An offer answered here is followed through its task instead, so its withdrawal changes nothing;
// a withdrawal of some other offer is ignored as well.
void ReceivePage::withdrawn(const ReceiveRequest &offer)
{
    // The sender went away: its offer can no longer be answered, so the page waits for the next.
    if (m_responded || !m_request || !m_request->isSameOffer(offer))
        return;
    backToWaiting(l10n().offerWithdrawn());
}

void ReceivePage::taskUpdated(const TransferTaskSnapshot &task)
{
    // While accepting, accept() looks at the task itself once the answer is out.
    if (m_accepting || !m_acceptedTaskId || task->id != *m_acceptedTaskId || !task->isFinished())
        return;
    m_acceptedTaskId.reset();
    // The answered offer is over, however it ended: the page waits for the next one, so coming
    // back to it (the transfer page cancelled or left) never finds a dead offer. Under the
    // transfer page, that page says how the task ended.
    backToWaiting(task->endCause == TransferEndCause::none ? QString() : failureText(l10n(), task->endFailure()));
}

void ReceivePage::backToWaiting(const QString &message)
{
    // All three return to their starting values before the redraw. With m_request empty and
    // m_responded false, takeOffer() lets the next offer in, and m_hasRoom set to true keeps the
    // space warning away.
    m_request.reset();
    m_responded = false;
    m_hasRoom = true;
    showRequest();
    if (isShown() && !message.isEmpty())
        TransientMessage::show(this, message);
}

QCoro::Task<> ReceivePage::accept()
{
    if (m_responded || !m_request)
        co_return;
    QPointer<ReceivePage> self(this);
    ProviderRegistry &services = registry();
    const bool granted = co_await services.permissionService().requestStoragePermission();
    if (!self)
        co_return;
    if (!granted) {
        if (isShown())
            TransientMessage::show(this, l10n().needStoragePermissionForReceive());
        co_return;
    }
    // A second press or an automatic acceptance may have come in while permission was asked.
    if (m_responded || !m_request)
        co_return;
    m_responded = true;
    showRequest();
    const ReceiveRequest offer = *m_request;
    m_accepting = true;
    // Named, not a temporary of the awaited call: GCC 12 destroys such temporaries twice.
    const std::function<void(const QString &)> registered = [self](const QString &id) {
        if (self)
            self->m_acceptedTaskId = id;
    };
    const QString taskId = co_await services.transferService().acceptOffer(offer, registered);
    if (!self)
        co_return;
    m_accepting = false;
    if (!isShown())
        co_return;
    // The sender may have stopped while the answer went out.
    if (const auto task = services.transferService().task(taskId); task && task->isFinished()) {
        if (task->endCause != TransferEndCause::none) {
            m_acceptedTaskId.reset();
            backToWaiting(failureText(l10n(), task->endFailure()));
            co_return;
        }
    }
    TransferPageArgs args;
    args.device = offer.sender;
    args.files = offer.files;
    args.direction = TransferDirection::receive;
    args.taskId = taskId;
    router().push(routes::transfer, args);
}

QCoro::Task<> ReceivePage::reject()
{
    if (m_responded)
        co_return;
    // Set before the wait, so both buttons go off and takeOffer() turns new offers away while the
    // refusal is being sent.
    m_responded = true;
    showRequest();
    QPointer<ReceivePage> self(this);
    if (m_request) {
        const ReceiveRequest offer = *m_request;
        co_await offer.respond(false);
    }
    // Popping takes away the top page, so it is done only while this page is the top one;
    // otherwise another page would be closed.
    if (self && isShown())
        router().pop();
}

void ReceivePage::receiveFromBrowser()
{
    TransferService &transfer = registry().transferService();
    if (!transfer.isListening()) {
        TransientMessage::show(this, l10n().shareUnavailable());
        return;
    }
    BrowserShares &shares = transfer.browserShares();
    // A share that is still open is used again, so a second press brings back the same one. A new
    // share is opened only the first time or after the earlier one has ended.
    if (!m_browserShare || !shares.isOpen(*m_browserShare)) {
        m_browserShare = shares.open(ShareKind::receive);
        if (!m_browserShare)
            return;
    }
    // The dialog's open() returns at once, and closing the dialog does not clear m_browserShare;
    // the destructor uses that id to end the share.
    openShareDialog(this, transfer, *m_browserShare, ShareKind::receive)->open();
}

} // namespace wispline
