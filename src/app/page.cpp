#include "app/page.h"

#include <stdexcept>

#include <QEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/router.h"
#include "l10n/app_localizations.h"
#include "platform/desktop/system_file_dialog_service.h"
#include "platform/desktop/tray_service.h"
#include "shared/widgets/title_bar.h"

namespace wispline {

Page::Page(PageContext context, QWidget *parent, Chrome chrome) : QWidget(parent), m_context(context)
{
    // The style sheet paints the page's background by this name.
    setObjectName(QStringLiteral("Page"));
    if (chrome != Chrome::titleBar)
        return;
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_titleBar = new TitleBar(QString(), this);
    m_titleBar->setBackVisible(true);
    connect(m_titleBar, &TitleBar::backRequested, this, [this] { handleBack(); });
    m_column->addWidget(m_titleBar);
}

void Page::setTitleTexts(const QString &title, const QString &backName)
{
    m_titleBar->setTitle(title);
    m_titleBar->setBackAccessibleName(backName);
}

DesktopTrayService &Page::tray() const
{
    return m_context.tray ? *m_context.tray : DesktopTrayService::instance();
}

FileDialogService &Page::fileDialog() const
{
    return m_context.fileDialog ? *m_context.fileDialog : SystemFileDialogService::instance();
}

void Page::handleBack()
{
    m_context.router.pop();
}

const AppLocalizations &Page::l10n() const
{
    const AppLocalizations *texts = AppLocalizations::of(this);
    // Every page lives inside the shell; a page without it is a programming fault.
    if (!texts)
        throw std::logic_error("page outside the shell's localisation scope");
    return *texts;
}

void Page::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Margins of the widget itself, so each page's own layout margins stay as they are.
    const int side = qMax(0, (width() - maxContentWidth) / 2);
    if (contentsMargins().left() != side)
        setContentsMargins(side, 0, side, 0);
}

void Page::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    // The theme installs a new palette on every change of look.
    if (event->type() == QEvent::PaletteChange)
        refreshLook();
    QWidget::changeEvent(event);
}

} // namespace wispline
