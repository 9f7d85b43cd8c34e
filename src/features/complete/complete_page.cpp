#include "features/complete/complete_page.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/router.h"
#include "app/routes.h"
#include "core/utils/display_text.h"
#include "l10n/app_localizations.h"
#include "platform/desktop/platform_utils_desktop.h"
#include "shared/theme/app_colors.h"
#include "shared/widgets/app_icons.h"
#include "shared/widgets/card.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/tinted_icon.h"
#include "shared/widgets/transient_message.h"
#include "l10n/formatting.h"

using namespace Qt::StringLiterals;

namespace wispline {

namespace {
constexpr int badgeSide = 80;
constexpr int badgeSymbolSide = 48;
constexpr int errorLines = 3;
constexpr int contentWidth = 420;
} // namespace

CompletePage::CompletePage(PageContext context, std::optional<CompletePageArgs> args, QWidget *parent)
    : Page(context, parent, Chrome::titleBar)
    , m_args(args.value_or(CompletePageArgs{}))
{
    auto *column = new QWidget(this);
    column->setMaximumWidth(contentWidth);
    auto *body = new QVBoxLayout(column);
    body->setContentsMargins(24, 16, 24, 24);
    body->setSpacing(0);
    body->addStretch(1);
    buildOutcome(column, body);
    buildFigures(column, body);

    if (success() && receiving() && severalSaved()) {
        _buildSavedFiles(column, body);
    } else if (success() && receiving() && hasSavedPath()) {
        m_open = new QPushButton(column);
        m_open->setObjectName(u"OpenFileButton"_s);
        m_open->setProperty("filled", true);
        connect(m_open, &QPushButton::clicked, this, [this] { _openFile(); });
        body->addWidget(m_open);
        body->addSpacing(10);
        m_reveal = new QPushButton(column);
        m_reveal->setObjectName(u"ShowInFolderButton"_s);
        m_reveal->setProperty("outlined", true);
        connect(m_reveal, &QPushButton::clicked, this, [this] { _revealInFolder(); });
        body->addWidget(m_reveal);
        body->addSpacing(10);
    } else if (!success()) {
        if (m_args.sendAgain && !m_args.sendAgain->files.isEmpty()) {
            m_resume = new QPushButton(column);
            m_resume->setObjectName(u"ResumeButton"_s);
            m_resume->setProperty("filled", true);
            m_resume->setFocusPolicy(Qt::StrongFocus);
            m_resume->setIconSize(QSize(18, 18));
            connect(m_resume, &QPushButton::clicked, this, &CompletePage::resume);
            body->addWidget(m_resume);
            body->addSpacing(10);
        }
        m_retry = new QPushButton(column);
        m_retry->setObjectName(u"RetryButton"_s);
        // Resume is the first choice where there is one; choosing the device again the second.
        m_retry->setProperty(m_resume ? "outlined" : "filled", true);
        connect(m_retry, &QPushButton::clicked, this, &CompletePage::retry);
        body->addWidget(m_retry);
        body->addSpacing(10);
    }
    m_home = new QPushButton(column);
    m_home->setObjectName(u"BackToHomeButton"_s);
    m_home->setFlat(true);
    m_home->setProperty("flat", true);
    connect(m_home, &QPushButton::clicked, this, &CompletePage::goHome);
    body->addWidget(m_home, 0, Qt::AlignHCenter);
    body->addStretch(2);

    placeCentredAndScrolling(column);
    retranslate();
    refreshLook();
}

// The badge, the headline and, after a failure, why.
void CompletePage::buildOutcome(QWidget *column, QVBoxLayout *body)
{
    m_badge = new TintedIcon(success() ? AppIcon::check : AppIcon::error,
                             success() ? &AppColors::success : &AppColors::danger, badgeSide, badgeSymbolSide,
                             badgeSide / 2, column);
    m_badge->setObjectName(u"CompleteBadge"_s);
    body->addWidget(m_badge, 0, Qt::AlignHCenter);
    body->addSpacing(20);

    m_headline = new QLabel(column);
    m_headline->setObjectName(u"CompleteHeadline"_s);
    m_headline->setAlignment(Qt::AlignCenter);
    m_headline->setProperty("textStyle", u"headlineMedium"_s);
    QFont bold = m_headline->font();
    bold.setBold(true);
    m_headline->setFont(bold);
    body->addWidget(m_headline);

    if (!success() && m_args.errorMessage) {
        body->addSpacing(8);
        m_error = new ElidedLabel(errorLines, column);
        m_error->setObjectName(u"CompleteError"_s);
        m_error->setAlignment(Qt::AlignCenter);
        m_error->setProperty("textStyle", u"bodySmall"_s);
        m_error->setProperty("danger", true);
        m_error->setFullText(*m_args.errorMessage);
        body->addWidget(m_error);
    }
    body->addSpacing(28);

}

void CompletePage::buildFigures(QWidget *column, QVBoxLayout *body)
{
    auto *card = new Card(column);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(20, 8, 20, 8);
    rows->setSpacing(0);
    // Time and speed only where a transfer ran to its end: a failure has no figure to give.
    const bool timed = m_args.duration.has_value() || m_args.speed.has_value();
    const auto addRow = [&](QLabel *&label, QLabel *&value, bool shown, bool divider) -> QWidget * {
        QWidget *row = _buildStatRow(label, value, card);
        row->setVisible(shown);
        rows->addWidget(row);
        if (!divider)
            return nullptr;
        auto *line = new QFrame(card);
        line->setFrameShape(QFrame::HLine);
        line->setObjectName(u"StatDivider"_s);
        rows->addWidget(line);
        return line;
    };
    addRow(m_countLabel, m_countValue, true, true);
    m_sizeDivider = addRow(m_sizeLabel, m_sizeValue, true, true);
    m_sizeDivider->setVisible(timed);
    addRow(m_durationLabel, m_durationValue, timed, true)->setVisible(timed);
    addRow(m_speedLabel, m_speedValue, timed, false);
    body->addWidget(card);
    body->addSpacing(28);

}

void CompletePage::placeCentredAndScrolling(QWidget *column)
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"CompleteScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget(scroll);
    column->setParent(content);
    auto *centre = new QHBoxLayout(content);
    centre->addStretch(1);
    centre->addWidget(column, 4);
    centre->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    pageLayout()->addWidget(scroll, 1);
}

// Label and value are references to the caller's pointers, which are set here so that
// retranslate() can fill them later. Qt's parent chain owns the widgets, and the members only
// point at them.
QWidget *CompletePage::_buildStatRow(QLabel *&label, QLabel *&value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 12, 0, 12);
    label = new QLabel(row);
    label->setProperty("secondary", true);
    value = new QLabel(row);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = value->font();
    bold.setBold(true);
    value->setFont(bold);
    // The label names its value for screen readers.
    label->setBuddy(value);
    line->addWidget(label);
    line->addStretch(1);
    line->addWidget(value);
    return row;
}

// Adds one row per received file, up to maxListedSaved, and a line for the remainder. With 8 files
// there are 5 rows and the line counts the other 3; with 5 files or fewer the line is not created.
void CompletePage::_buildSavedFiles(QWidget *parent, QVBoxLayout *body)
{
    m_savedHeading = new QLabel(parent);
    m_savedHeading->setObjectName(u"CompleteSavedHeading"_s);
    m_savedHeading->setProperty("textStyle", u"titleSmall"_s);
    body->addWidget(m_savedHeading);
    body->addSpacing(6);
    const qsizetype listed = qMin<qsizetype>(m_args.savedPaths.size(), maxListedSaved);
    for (qsizetype i = 0; i < listed; ++i) {
        const QString path = m_args.savedPaths.at(i);
        auto *row = new QHBoxLayout;
        row->setSpacing(4);
        // The button shows the bare file name, so two files of the same name in different folders
        // look alike here. The handlers work on the full path, of which each lambda holds its own
        // copy.
        auto *open = new QPushButton(QFileInfo(path).fileName(), parent);
        open->setObjectName(u"CompleteSavedFile"_s);
        open->setProperty("flat", true);
        open->setFocusPolicy(Qt::StrongFocus);
        open->setStyleSheet(u"text-align: left;"_s);
        connect(open, &QPushButton::clicked, this, [this, path] { _open(path); });
        auto *reveal = new IconButton(AppIcon::folder, QString(), parent);
        reveal->setObjectName(u"CompleteSavedFileReveal"_s);
        connect(reveal, &IconButton::clicked, this, [this, path] { _reveal(path); });
        row->addWidget(open, 1);
        row->addWidget(reveal);
        body->addLayout(row);
        // The pairs are kept so that retranslate() can name the buttons again, and their number
        // gives the count of files left out.
        m_savedRows.append({open, reveal});
    }
    if (m_args.savedPaths.size() > listed) {
        m_savedMore = new QLabel(parent);
        m_savedMore->setObjectName(u"CompleteSavedMore"_s);
        m_savedMore->setProperty("secondary", true);
        body->addWidget(m_savedMore);
    }
    body->addSpacing(10);
}

bool CompletePage::severalSaved() const
{
    return m_args.savedPaths.size() > 1;
}

// A missing direction counts as sending, so the buttons for received files appear only when
// receiving was stated.
bool CompletePage::receiving() const
{
    return m_args.direction.value_or(TransferDirection::send) == TransferDirection::receive;
}

// An empty path is treated like a missing one, which keeps the open and reveal buttons from
// appearing with nothing to act on.
bool CompletePage::hasSavedPath() const
{
    return m_args.savedPath && !m_args.savedPath->isEmpty();
}

void CompletePage::retranslate()
{
    const AppLocalizations &t = l10n();
    setTitleTexts(success() ? t.taskCompleted() : t.taskFailed(), t.backToHome());

    if (success())
        m_headline->setText(receiving() ? t.receiveSuccess() : t.sendSuccess());
    else
        m_headline->setText(receiving() ? t.receiveFailed() : t.sendFailed());
    m_badge->setAccessibleName(m_headline->text());

    m_countLabel->setText(t.fileCount());
    m_countValue->setText(format::counted(t, u"filesCount"_s, m_args.fileCount.value_or(0)));
    m_sizeLabel->setText(t.totalSize());
    m_sizeValue->setText(m_args.totalSize.value_or(u"0 B"_s));
    m_durationLabel->setText(t.duration());
    m_durationValue->setText(m_args.duration.value_or(u"0s"_s));
    m_speedLabel->setText(t.avgSpeed());
    m_speedValue->setText(m_args.speed.value_or(u"0 MB/s"_s));

    if (m_open)
        m_open->setText(t.openFile());
    if (m_reveal)
        m_reveal->setText(t.showInFolder());
    if (m_retry)
        m_retry->setText(t.backToRetry());
    if (m_resume) {
        m_resume->setText(t.resumeSend());
        m_resume->setAccessibleName(t.resumeSend());
        m_resume->setAccessibleDescription(
            t.tr(u"resumeSendDescription"_s, {{u"device"_s, oneLineDisplayText(m_args.sendAgain->device.alias)}}));
    }
    if (m_savedHeading)
        m_savedHeading->setText(t.savedFiles());
    for (const auto &[open, reveal] : std::as_const(m_savedRows)) {
        const AppLocalizations::Params name{{u"name"_s, open->text()}};
        open->setAccessibleName(t.tr(u"openFileNamed"_s, name));
        reveal->setName(t.tr(u"showFileInFolder"_s, name));
    }
    if (m_savedMore)
        m_savedMore->setText(t.tr(u"moreFiles"_s, {{u"count"_s, QString::number(m_args.savedPaths.size() - m_savedRows.size())}}));
    m_home->setText(t.backToHome());
}

void CompletePage::refreshLook()
{
    const QColor primary = AppColors::primary(this);
    if (m_open)
        m_open->setIcon(AppIcons::icon(AppIcon::openInNew, QColor(Qt::white))); // the filled button's label, both looks
    if (m_reveal)
        m_reveal->setIcon(AppIcons::icon(AppIcon::folder, primary));
    if (m_resume)
        m_resume->setIcon(AppIcons::icon(AppIcon::refresh, QColor(Qt::white))); // the filled button's label, both looks
    for (const auto &[open, reveal] : std::as_const(m_savedRows))
        reveal->setIconColor(primary);
}

void CompletePage::handleBack()
{
    goHome();
}

void CompletePage::goHome()
{
    router().reset(routes::home);
}

// Leads back to the choice of a device. Nothing is sent again from here.
void CompletePage::retry()
{
    router().replace(routes::devices);
}

void CompletePage::resume()
{
    if (m_args.sendAgain)
        router().replace(routes::transfer, *m_args.sendAgain);
}

// This is a plain function that passes on the task of _open(), not a coroutine of its own. The
// button that calls it exists only when savedPath holds a non-empty path, so the empty fallback is
// not reached from there.
QCoro::Task<> CompletePage::_openFile()
{
    return _open(m_args.savedPath.value_or(QString()));
}

QCoro::Task<> CompletePage::_revealInFolder()
{
    return _reveal(m_args.savedPath.value_or(QString()));
}

// The path is taken by value because the coroutine outlives the call and needs its own copy. The
// page may be deleted during the wait, so after co_await only self may be used, and only once it
// has been tested. A page that is no longer visible shows no message.
QCoro::Task<> CompletePage::_open(QString path)
{
    QPointer<CompletePage> self(this);
    const bool opened = co_await PlatformUtilsDesktop::openInDefaultApp(path);
    if (!opened && self && self->isVisible())
        TransientMessage::show(self, self->l10n().openFileFailed());
}

// Follows the same rule as _open(): after the wait the page is reached through self alone.
QCoro::Task<> CompletePage::_reveal(QString path)
{
    QPointer<CompletePage> self(this);
    const bool shown = co_await PlatformUtilsDesktop::revealInFileManager(path);
    if (!shown && self && self->isVisible())
        TransientMessage::show(self, self->l10n().showInFolderFailed());
}

} // namespace wispline
