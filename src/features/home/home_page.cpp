#include "features/home/home_page.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include "app/router.h"
#include "app/routes.h"
#include "core/providers/provider_registry.h"
#include "core/storage/storage_providers.h"
#include "core/update/app_update_service.h"
#include "core/utils/display_text.h"
#include "features/home/action_tile.h"
#include "l10n/app_localizations.h"
#include "l10n/failure_texts.h"
#include "shared/theme/app_colors.h"
#include "shared/widgets/app_icons.h"
#include "shared/widgets/card.h"
#include "shared/widgets/clickable_card.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/tinted_icon.h"
#include "shared/widgets/update_dialog.h"
#include "l10n/formatting.h"

using namespace Qt::StringLiterals;

namespace wispline {

namespace {

constexpr int pageMargin = 24;
constexpr int sectionSpacing = 20;
constexpr int itemSpacing = 10;
constexpr int iconBoxSide = 44;
constexpr int iconSide = 24;
constexpr int iconRadius = 12;
constexpr int iconTintAlpha = 31; // about 12 %
constexpr int dotSide = 10;
constexpr int chevronSide = 20;

// The small dot at the end of a recent device: shown for every record, it claims nothing.
class Dot final : public QWidget {
public:
    explicit Dot(QWidget *parent) : QWidget(parent) { setFixedSize(dotSide, dotSide); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColors::success(this));
        painter.drawEllipse(rect());
    }
};

// A label in one of the theme's text styles (AppTheme's TextStyle names).
QLabel *label(QWidget *parent, const char *style, bool secondary = false)
{
    auto *l = new QLabel(parent);
    // The look is chosen through dynamic properties, so these names must match what the theme
    // looks for; secondary stays unset, not false, for ordinary labels.
    l->setProperty("textStyle", QString::fromLatin1(style));
    if (secondary)
        l->setProperty("secondary", true);
    return l;
}

// An icon in the primary colour on a lightly tinted rounded square.
TintedIcon *tintedIcon(AppIcon icon, QWidget *parent)
{
    auto *tinted = new TintedIcon(icon, &AppColors::primary, iconBoxSide, iconSide, iconRadius, parent);
    tinted->setTintAlpha(iconTintAlpha);
    return tinted;
}

// The dialog's "later": made outside the coroutine, whose locals GCC 12 mis-copies into lambdas.
std::function<void()> laterAction(AppUpdateService &service, AppVersionInfo info)
{
    // The service is captured by reference and must outlive the returned action; info is copied,
    // so the action does not depend on the caller's result staying alive.
    return [&service, info] { service.markVersionSkipped(info); };
}

} // namespace

HomePage::HomePage(PageContext context, QWidget *parent) : Page(context, parent)
{
    QWidget *content = buildScrollingContent();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    column->setSpacing(sectionSpacing);
    buildHeader(content, column);
    buildActions(content, column);
    buildReceivedFilesCard(content, column);
    buildRecentDevices(content, column);
    column->addStretch(1);

    connect(&registry().deviceHistoryRepository(), &StoredListNotifier::changed, this, &HomePage::refresh);
    connect(&registry().receivedFilesRepository(), &StoredListNotifier::changed, this, &HomePage::refresh);

    retranslate();
    refreshLook();

    // Once per page state, after the first frame.
    QTimer::singleShot(0, this, [this] { _checkUpdate(); });
}

QWidget *HomePage::buildScrollingContent()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"HomeScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    content->setObjectName(u"Page"_s);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    return content;
}

void HomePage::buildHeader(QWidget *content, QVBoxLayout *column)
{
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = label(content, "displayMedium");
    m_title->setObjectName(u"HomeTitle"_s);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_subtitle = label(content, "bodyMedium", true);
    m_subtitle->setObjectName(u"HomeSubtitle"_s);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    m_receivingOff = label(content, "bodySmall");
    m_receivingOff->setObjectName(u"HomeReceivingOff"_s);
    m_receivingOff->setWordWrap(true);
    m_receivingOff->hide();
    titles->addWidget(m_receivingOff);
    header->addLayout(titles, 1);
    m_settingsButton = new IconButton(AppIcon::gear, QString(), content);
    m_settingsButton->setObjectName(u"HomeSettings"_s);
    connect(m_settingsButton, &IconButton::clicked, this, [this] { router().push(routes::settings); });
    header->addWidget(m_settingsButton, 0, Qt::AlignTop);
    column->addLayout(header);
}

void HomePage::buildActions(QWidget *content, QVBoxLayout *column)
{
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(16);
    m_receiveTile = new ActionTile(AppIcon::download, &Theme::success, &Theme::successDeep, content);
    m_receiveTile->setObjectName(u"HomeReceive"_s);
    m_sendTile = new ActionTile(AppIcon::send, &Theme::primary, &Theme::primaryDeep, content);
    m_sendTile->setObjectName(u"HomeSend"_s);
    connect(m_receiveTile, &ActionTile::clicked, this, [this] { router().push(routes::receive); });
    connect(m_sendTile, &ActionTile::clicked, this, [this] { router().push(routes::devices); });
    tiles->addWidget(m_receiveTile, 1);
    tiles->addWidget(m_sendTile, 1);
    column->addLayout(tiles);
}

void HomePage::buildReceivedFilesCard(QWidget *content, QVBoxLayout *column)
{
    m_receivedFilesCard = new ClickableCard(content);
    m_receivedFilesCard->setProperty("homeRole", u"HomeReceivedFiles"_s); // the object name "Card" gives its look
    auto *cardRow = new QHBoxLayout(m_receivedFilesCard);
    cardRow->setContentsMargins(16, 14, 16, 14);
    cardRow->setSpacing(14);
    cardRow->addWidget(tintedIcon(AppIcon::folder, m_receivedFilesCard));
    auto *cardTexts = new QVBoxLayout;
    cardTexts->setSpacing(2);
    m_receivedFilesTitle = label(m_receivedFilesCard, "titleMedium");
    m_receivedFilesSubtitle = label(m_receivedFilesCard, "bodySmall", true);
    m_receivedFilesSubtitle->setObjectName(u"HomeReceivedFilesSubtitle"_s);
    cardTexts->addWidget(m_receivedFilesTitle);
    cardTexts->addWidget(m_receivedFilesSubtitle);
    cardRow->addLayout(cardTexts, 1);
    m_chevron = new QLabel(m_receivedFilesCard);
    cardRow->addWidget(m_chevron);
    connect(m_receivedFilesCard, &ClickableCard::activated, this, [this] { router().push(routes::receivedFiles); });
    column->addWidget(m_receivedFilesCard);
}

void HomePage::buildRecentDevices(QWidget *content, QVBoxLayout *column)
{
    auto *sectionRow = new QHBoxLayout;
    m_recentDevicesTitle = label(content, "titleMedium");
    sectionRow->addWidget(m_recentDevicesTitle, 1);
    m_scanButton = new QPushButton(content);
    m_scanButton->setObjectName(u"HomeScan"_s);
    m_scanButton->setFlat(true);
    m_scanButton->setProperty("flat", true);
    m_scanButton->setCursor(Qt::PointingHandCursor);
    connect(m_scanButton, &QPushButton::clicked, this, [this] { router().push(routes::devices); });
    sectionRow->addWidget(m_scanButton);
    column->addLayout(sectionRow);
    m_deviceList = new QVBoxLayout;
    m_deviceList->setSpacing(itemSpacing);
    column->addLayout(m_deviceList);
}

QWidget *HomePage::firstFocus() const
{
    return m_receiveTile;
}

void HomePage::setReceivingOff(const std::optional<Failure> &failure)
{
    m_receivingOffFailure = failure;
    m_receivingOff->setVisible(failure.has_value());
    retranslate();
}

void HomePage::refreshLook()
{
    m_receivingOff->setStyleSheet(u"color: %1;"_s.arg(AppColors::danger(this).name()));
    m_chevron->setPixmap(AppIcons::icon(AppIcon::chevron, AppColors::textSecondary(this)).pixmap(chevronSide, chevronSide));
}

void HomePage::retranslate()
{
    const AppLocalizations &t = l10n();
    m_title->setText(t.appName());
    m_subtitle->setText(t.appSubtitle());
    if (m_receivingOffFailure) {
        // Short on the page; the whole reason and what to do for screen readers and on hover.
        const QString why = receivingOffText(t, *m_receivingOffFailure);
        m_receivingOff->setText(u"\u26A0 "_s + why);
        m_receivingOff->setAccessibleName(t.receivingOff());
        m_receivingOff->setAccessibleDescription(why);
        m_receivingOff->setToolTip(why);
    }
    m_settingsButton->setName(t.settings());
    m_receiveTile->setLabel(t.receive());
    m_sendTile->setLabel(t.send());
    m_receivedFilesTitle->setText(t.recentFiles());
    m_recentDevicesTitle->setText(t.recentDevices());
    m_scanButton->setText(t.scanDevices() + u" \u203A"_s);
    m_scanButton->setAccessibleName(t.scanDevices());
    setAccessibleName(t.appName());
    refresh();
}

void HomePage::refresh()
{
    const AppLocalizations *texts = AppLocalizations::of(this);
    if (!texts)
        return;
    const AppLocalizations &t = *texts;
    const qsizetype count = registry().receivedFilesRepository().state().count();
    m_receivedFilesSubtitle->setText(count < 1 ? t.emptyRecentFiles() : format::counted(t, u"recentFilesSubtitle"_s, count));
    m_receivedFilesCard->setAccessibleName(t.recentFiles() + u", "_s + m_receivedFilesSubtitle->text());

    // Rebuilt whole: the list is short (the store keeps at most 20) and changes rarely.
    const bool hadFocus = std::any_of(m_deviceItems.cbegin(), m_deviceItems.cend(), [](QWidget *w) {
        return w->hasFocus();
    });
    for (QWidget *item : std::as_const(m_deviceItems)) {
        item->hide();
        item->deleteLater();
    }
    m_deviceItems.clear();

    const QList<DeviceRecord> records = registry().deviceHistoryRepository().state().records();
    const TimePoint now = registry().clock().now();
    QWidget *content = m_scanButton->parentWidget();
    if (records.isEmpty()) {
        auto *empty = new Card(content);
        empty->setProperty("homeRole", u"HomeNoRecentDevices"_s); // the object name "Card" gives its look
        auto *row = new QHBoxLayout(empty);
        row->setContentsMargins(16, 18, 16, 18);
        QLabel *hint = label(empty, "bodyMedium", true);
        hint->setObjectName(u"HomeNoRecentDevicesHint"_s);
        hint->setAlignment(Qt::AlignCenter);
        hint->setText(t.emptyRecentDevicesSubtitle());
        row->addWidget(hint);
        m_deviceList->addWidget(empty);
        m_deviceItems.append(empty);
        return;
    }
    for (const DeviceRecord &record : records) {
        auto *item = new ClickableCard(content);
        item->setProperty("homeRole", u"HomeRecentDevice"_s); // the object name "Card" gives its look
        item->setProperty("deviceIp", record.ip);
        auto *row = new QHBoxLayout(item);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(14);
        row->addWidget(
            tintedIcon(record.deviceType == DeviceType::mobile ? AppIcon::phone : AppIcon::computer, item));
        auto *texts2 = new QVBoxLayout;
        texts2->setSpacing(2);
        QLabel *alias = label(item, "titleMedium");
        alias->setObjectName(u"HomeRecentDeviceAlias"_s);
        alias->setText(oneLineDisplayText(record.alias));
        alias->setTextFormat(Qt::PlainText);
        QLabel *seen = label(item, "bodySmall", true);
        seen->setObjectName(u"HomeRecentDeviceTime"_s);
        seen->setText(format::timeAgo(record.lastSeen, now, t, false));
        texts2->addWidget(alias);
        texts2->addWidget(seen);
        row->addLayout(texts2, 1);
        row->addWidget(new Dot(item));
        item->setAccessibleName(alias->text() + u", "_s + seen->text());
        const DeviceRecord tapped = record;
        connect(item, &ClickableCard::activated, this, [this, tapped] { openRecentDevice(tapped); });
        m_deviceList->addWidget(item);
        m_deviceItems.append(item);
    }
    if (hadFocus)
        m_deviceItems.first()->setFocus(Qt::OtherFocusReason);
}

// Runs when a recent device's card is activated: passes the record on to the history with a new
// time, then opens the file picker with that device as its target.
void HomePage::openRecentDevice(const DeviceRecord &record)
{
    DeviceRecord fresh = record;
    // The time of the tap, not of any contact with the device; the other fields are kept as they
    // were.
    fresh.lastSeen = registry().clock().now();
    DeviceHistoryRepository history = registry().deviceHistoryRepository().state();
    history.addRecord(fresh);
    // Not probed first: the file picker opens for the device whether or not it is online.
    router().push(routes::filePicker, record.toDeviceInfo());
}

// Asks the update service for a newer version and shows the dialog if there is a result. The
// caller drops the returned task, so the outcome has to be dealt with in here, errors included.
QCoro::Task<> HomePage::_checkUpdate()
{
    if (m_updateCheckStarted)
        co_return;
    // Set before the first wait, so a second call returns at once even while the first is still
    // waiting. It is not reset, not even after a failure.
    m_updateCheckStarted = true;
    // The page may be destroyed while the coroutine is suspended; this pointer then becomes null,
    // whereas the plain this would dangle.
    QPointer<HomePage> self = this;
    // Fetched before the wait, so that the registry need not be reached through the page
    // afterwards.
    AppUpdateService &service = registry().appUpdateService();
    try {
        const std::optional<AppUpdateResult> result = co_await service.checkForUpdate();
        // The page is checked before it is used again as the dialog's parent. An empty result ends
        // the check without showing anything.
        if (!self || !result)
            co_return;
        co_await showAppUpdateDialog(this, *result, laterAction(service, result->info));
    } catch (...) {
        // The user sees nothing, and nothing is retried while this page lives.
    }
}

} // namespace wispline
