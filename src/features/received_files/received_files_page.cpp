#include "features/received_files/received_files_page.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "core/providers/provider_registry.h"
#include "core/storage/storage_providers.h"
#include "core/utils/clock.h"
#include "features/received_files/received_file_card.h"
#include "l10n/app_localizations.h"
#include "platform/desktop/platform_utils_desktop.h"
#include "shared/widgets/app_icons.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/rounded_dialog.h"
#include "shared/widgets/scroll_column.h"
#include "shared/widgets/tinted_icon.h"
#include "shared/widgets/title_bar.h"
#include "shared/widgets/transient_message.h"

namespace wispline {

namespace {
constexpr int emptyIconSide = 40;
constexpr int emptySquare = 88;
constexpr int warningSide = 32;
constexpr int warningSquare = 64;
constexpr int tintAlpha = 20;
constexpr int tintRadius = 16;
constexpr int sideMargin = 20;
} // namespace

ReceivedFilesPage::ReceivedFilesPage(PageContext context, QWidget *parent)
    : Page(context, parent, Chrome::titleBar)
{
    auto *layout = pageLayout();

    m_area = new QStackedWidget(this);
    auto *empty = new QWidget(m_area);
    empty->setObjectName(QStringLiteral("ReceivedFilesEmpty"));
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    m_emptyIcon = new TintedIcon(AppIcon::folder, &AppColors::textSecondary, emptySquare, emptyIconSide, tintRadius, empty);
    m_emptyIcon->setTintAlpha(tintAlpha);
    emptyLayout->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    emptyLayout->addSpacing(12);
    m_emptyText = new QLabel(empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_emptyText->setProperty("secondary", true);
    emptyLayout->addWidget(m_emptyText);
    emptyLayout->addStretch(2);
    m_area->addWidget(empty);

    auto *scroll = new ScrollColumn(QMargins(sideMargin, 12, sideMargin, 20), 10, m_area);
    scroll->setObjectName(QStringLiteral("ReceivedFilesList"));
    m_listPage = scroll->column();
    m_listLayout = scroll->columnLayout();
    m_area->addWidget(scroll);
    layout->addWidget(m_area, 1);

    connect(&registry().receivedFilesRepository(), &StoredListNotifier::changed, this, &ReceivedFilesPage::rebuild);
    rebuild();
}

bool ReceivedFilesPage::isEmptyStateShown() const
{
    return m_area->currentIndex() == 0;
}

void ReceivedFilesPage::retranslate()
{
    const AppLocalizations &t = l10n();
    setTitleTexts(t.receivedFiles(), t.back());
    m_emptyText->setText(t.noReceivedFiles());
    const TimePoint now = Clock::system().now();
    for (ReceivedFileCard *card : std::as_const(m_cards))
        card->retranslate(t, now);
}

void ReceivedFilesPage::rebuild()
{
    // Each build reads the store afresh; the relative times are those of this moment.
    const QList<ReceivedFileRecord> records = registry().receivedFilesRepository().state().records();
    QWidget *focused = focusWidget();
    const bool focusInList = focused && m_listPage->isAncestorOf(focused);
    qDeleteAll(m_cards);
    m_cards.clear();
    for (const ReceivedFileRecord &record : records) {
        auto *card = new ReceivedFileCard(record, m_listPage);
        connect(card, &ReceivedFileCard::openRequested, this, [this, card] { openFile(card); });
        connect(card, &ReceivedFileCard::revealRequested, this, [this, card] { revealInFolder(card); });
        connect(card, &ReceivedFileCard::deleteRequested, this, [this, card] { confirmDelete(card->record()); });
        m_listLayout->insertWidget(static_cast<int>(m_cards.size()), card);
        m_cards.append(card);
    }
    m_area->setCurrentIndex(records.isEmpty() ? 0 : 1);
    retranslate();
    if (focusInList) {
        // The card that had focus is gone; keep the keyboard in the list rather than lose it.
        if (!m_cards.isEmpty())
            m_cards.first()->setFocus(Qt::OtherFocusReason);
        else
            titleBar()->backButton()->setFocus(Qt::OtherFocusReason);
    }
}

QCoro::Task<> ReceivedFilesPage::confirmDelete(ReceivedFileRecord record)
{
    if (m_confirm)
        co_return;
    const AppLocalizations &t = l10n();
    QPointer<RoundedDialog> dialog = new RoundedDialog(this);
    m_confirm = dialog;
    dialog->setObjectName(QStringLiteral("DeleteRecordDialog"));
    auto *icon = new TintedIcon(AppIcon::warning, &AppColors::danger, warningSquare, warningSide, tintRadius, dialog);
    icon->setTintAlpha(tintAlpha);
    dialog->contentLayout()->insertWidget(0, icon, 0, Qt::AlignHCenter);
    dialog->setTitle(t.deleteRecord());
    dialog->setMessage(t.deleteRecordConfirm());
    dialog->addButton(t.cancel(), QDialogButtonBox::RejectRole);
    QPushButton *confirm = dialog->addButton(t.deleteItem(), QDialogButtonBox::DestructiveRole);
    dialog->open();
    QPointer<ReceivedFilesPage> self(this);
    const std::optional<int> result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!self)
        co_return;
    m_confirm = nullptr;
    const bool confirmed = dialog && result.value_or(QDialog::Rejected) == QDialog::Accepted
                           && dialog->clickedButton() == confirm;
    if (dialog)
        dialog->deleteLater();
    if (confirmed)
        deleteRecord(record);
}

void ReceivedFilesPage::deleteRecord(const ReceivedFileRecord &record)
{
    // Only the record goes; the file stays where it was saved. A copy of the repository carries
    // the list's change signal, so this page and the home page rebuild.
    ReceivedFilesRepository files = registry().receivedFilesRepository().state();
    // Only the id is needed, so a record copied before the list was last rebuilt still serves.
    files.removeRecord(record.id);
}

QCoro::Task<> ReceivedFilesPage::openFile(ReceivedFileCard *card)
{
    QPointer<ReceivedFilesPage> self(this);
    if (card->isMissing()) {
        TransientMessage::show(this, l10n().openFileFailed() + QStringLiteral(": ") + card->missingText(l10n()));
        co_return;
    }
    const bool opened = co_await PlatformUtilsDesktop::openInDefaultApp(card->record().savedPath);
    if (!opened && self && self->isVisible())
        TransientMessage::show(self, self->l10n().openFileFailed());
}

QCoro::Task<> ReceivedFilesPage::revealInFolder(ReceivedFileCard *card)
{
    QPointer<ReceivedFilesPage> self(this);
    if (card->isMissing()) {
        TransientMessage::show(this, l10n().showInFolderFailed() + QStringLiteral(": ") + card->missingText(l10n()));
        co_return;
    }
    const bool shown = co_await PlatformUtilsDesktop::revealInFileManager(card->record().savedPath);
    if (!shown && self && self->isVisible())
        TransientMessage::show(self, self->l10n().showInFolderFailed());
}

} // namespace wispline
