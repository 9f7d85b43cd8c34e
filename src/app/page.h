#pragma once

#include <any>

#include <QWidget>

namespace wispline {

class AppLocalizations;
class DesktopTrayService;
class FileDialogService;
class ProviderRegistry;
class Router;

// What every page reads: the services (never owned by a page) and the navigation stack.
struct PageContext {
    ProviderRegistry &registry;
    Router &router;
    DesktopTrayService *tray = nullptr; // null: the process-wide tray service
    FileDialogService *fileDialog = nullptr; // null: the system's file-open dialog
};

// A page of the main window's navigation stack. Pages re-read their texts in retranslate(),
// which runs once the page is in place and again after every change of language, so a language
// switch keeps the user on the same page with the same state.
class Page : public QWidget {
    Q_OBJECT
public:
    // Wider than this, a page keeps to a centred column: lines across a maximised screen are
    // hard to follow.
    static constexpr int maxContentWidth = 960;

    Page(PageContext context, QWidget *parent);

    // The back action (back arrow, Escape, the system's back): pops the page unless a page says
    // otherwise (the transfer page cancels, the complete page returns home).
    virtual void handleBack();
    // Re-reads every text from the current language.
    virtual void retranslate() {}

protected:
    // The texts of the shell this page lives in.
    const AppLocalizations &l10n() const;
    ProviderRegistry &registry() const { return m_context.registry; }
    Router &router() const { return m_context.router; }
    DesktopTrayService &tray() const;
    FileDialogService &fileDialog() const;

    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PageContext m_context;
};

} // namespace wispline
