/*
 * Builds a simple page from a route path: a title bar, a heading, a note and, on the home path, a
 * row of buttons that push other routes. The path decides everything that differs between pages,
 * from the back arrow to the title. The constructor creates the widgets without texts and then
 * calls retranslate(), which fills them in and does so again after each change of language. The
 * route argument is kept and is read here just to tell sending from receiving.
 */
#include "app/placeholder_page.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/navigation_args.h"
#include "app/router.h"
#include "app/routes.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/title_bar.h"

namespace wispline {

PlaceholderPage::PlaceholderPage(PageContext context, const QString &path, std::any argument, QWidget *parent)
    : Page(context, parent), m_path(path), m_argument(std::move(argument))
{
    setObjectName(QStringLiteral("Page"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_titleBar = new TitleBar(QString(), this);
    m_titleBar->setBackVisible(m_path != routes::home);
    connect(m_titleBar, &TitleBar::backRequested, this, [this] { handleBack(); });
    layout->addWidget(m_titleBar);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(32, 24, 32, 32);
    body->setSpacing(12);
    // Spare height is shared 1 to 2 with the stretch at the end, so the text sits above the
    // middle: 300 spare pixels become 100 above and 200 below.
    body->addStretch(1);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("PlaceholderHeading"));
    m_heading->setAlignment(Qt::AlignCenter);
    m_heading->setWordWrap(true);
    m_heading->setProperty("textStyle", QStringLiteral("headlineMedium"));
    body->addWidget(m_heading);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("PlaceholderNote"));
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    m_note->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_note->setProperty("secondary", true);
    body->addWidget(m_note);

    if (m_path == routes::home) {
        // The home page's ways on: receive, send, received files, settings.
        const QList<std::pair<QString, QString>> links{
            {QStringLiteral("receive"), routes::receive},
            {QStringLiteral("send"), routes::devices},
            {QStringLiteral("recentFiles"), routes::receivedFiles},
            {QStringLiteral("settings"), routes::settings},
        };
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addStretch(1);
        for (const auto &[key, target] : links) {
            auto *button = new QPushButton(this);
            button->setObjectName(QStringLiteral("link:") + target);
            // The list of links is gone by the time a button is clicked, so the handler carries
            // its own copy of the path.
            const QString to = target;
            connect(button, &QPushButton::clicked, this, [this, to] { router().push(to); });
            row->addWidget(button);
            // The button has no text yet; retranslate() looks it up by this key. On other paths
            // the list stays empty and that loop does nothing.
            m_links.append({key, target, button});
        }
        row->addStretch(1);
        body->addSpacing(12);
        body->addLayout(row);
    }
    body->addStretch(2);
    layout->addLayout(body, 1);
    // Needs the texts, and l10n() throws when no localisation scope is found from this widget, so
    // the parent must already be inside the shell.
    retranslate();
}

void PlaceholderPage::handleBack()
{
    // The result page leads home rather than back into the finished transfer.
    if (m_path == routes::complete)
        router().reset(routes::home);
    else
        router().pop();
}

// Maps the path to its title; a path that matches no route, the empty one included, ends at the
// "pageNotFound" text.
QString PlaceholderPage::titleText() const
{
    const AppLocalizations &t = l10n();
    if (m_path == routes::home)
        return t.appName();
    if (m_path == routes::devices)
        return t.scanDevices();
    if (m_path == routes::receivedFiles)
        return t.receivedFiles();
    if (m_path == routes::filePicker)
        return t.selectFiles();
    if (m_path == routes::transfer) {
        // The pointer form gives null instead of throwing when the argument is empty or of another
        // type; the page is then titled as sending.
        const auto *args = std::any_cast<TransferPageArgs>(&m_argument);
        return args && args->direction == TransferDirection::receive ? t.receiving() : t.sending();
    }
    if (m_path == routes::receive)
        return t.receiveFile();
    if (m_path == routes::complete)
        return t.taskCompleted();
    if (m_path == routes::settings)
        return t.settings();
    if (m_path == routes::privacyPolicy)
        return t.privacyPolicyTitle();
    return t.tr(QStringLiteral("pageNotFound"));
}

void PlaceholderPage::retranslate()
{
    const AppLocalizations &t = l10n();
    const QString title = titleText();
    // On the home page the heading already shows the application's name, so the bar stays empty;
    // the accessible name set below still carries it.
    m_titleBar->setTitle(m_path == routes::home ? QString() : title);
    m_titleBar->setBackAccessibleName(t.back());
    m_heading->setText(title);
    m_note->setText(m_path == routes::home ? t.appSubtitle() : t.tr(QStringLiteral("pageComingSoon")));
    for (const Link &link : std::as_const(m_links))
        link.button->setText(t.tr(link.key));
    setAccessibleName(title);
}

} // namespace wispline
