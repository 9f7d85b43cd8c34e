#include "app/page.h"

#include <stdexcept>

#include <QEvent>
#include <QResizeEvent>

#include "app/router.h"
#include "l10n/app_localizations.h"
#include "platform/desktop/system_file_dialog_service.h"
#include "platform/desktop/tray_service.h"

namespace wispline {

Page::Page(PageContext context, QWidget *parent) : QWidget(parent), m_context(context) {}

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
    QWidget::changeEvent(event);
}

} // namespace wispline
