#pragma once

#include <any>

#include <QWidget>

class QVBoxLayout;

namespace wispline {

class AppLocalizations;
class DesktopTrayService;
class FileDialogService;
class ProviderRegistry;
class Router;
class TitleBar;

// What every page reads: the services (never owned by a page) and the navigation stack.
struct PageContext {
    ProviderRegistry &registry;
    Router &router;
    DesktopTrayService *tray = nullptr; // null: the process-wide tray service
    FileDialogService *fileDialog = nullptr; // null: the system's file-open dialog
};

// A page of the main window's navigation stack. Pages re-read their texts in retranslate(),
// which runs once the page is in place and again after every change of language, so a language
// switch keeps the user on the same page with the same state. Colours the style sheet does not
// carry are set in refreshLook(), which runs again on every change of look.
class Page : public QWidget {
    Q_OBJECT
public:
    // Wider than this, a page keeps to a centred column: lines across a maximised screen are
    // hard to follow.
    static constexpr int maxContentWidth = 960;

    // What stands at the top of the page.
    enum class Chrome {
        none, // the page lays itself out
        titleBar, // the shared title bar, its back arrow calling handleBack(), over pageLayout()
    };

    Page(PageContext context, QWidget *parent, Chrome chrome = Chrome::none);

    // The back action (back arrow, Escape, the system's back): pops the page unless a page says
    // otherwise (the transfer page cancels, the complete page returns home).
    virtual void handleBack();
    // Re-reads every text from the current language.
    virtual void retranslate() {}
    // Re-reads the colours that are not in the style sheet from the current look.
    virtual void refreshLook() {}
    TitleBar *titleBar() const { return m_titleBar; }
    // Where keyboard focus lands when the page comes on top; null: the first control in the tab
    // order. A page whose first control is a side one (the home page's gear) names its main one.
    virtual QWidget *firstFocus() const { return nullptr; }

protected:
    // The texts of the shell this page lives in.
    const AppLocalizations &l10n() const;
    ProviderRegistry &registry() const { return m_context.registry; }
    Router &router() const { return m_context.router; }
    DesktopTrayService &tray() const;
    FileDialogService &fileDialog() const;
    // With Chrome::titleBar: the page's column below the title bar, edge to edge, no spacing.
    QVBoxLayout *pageLayout() const { return m_column; }
    // The title bar's title and what its back arrow is called for screen readers.
    void setTitleTexts(const QString &title, const QString &backName);

    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PageContext m_context;
    TitleBar *m_titleBar = nullptr;
    QVBoxLayout *m_column = nullptr;
};

} // namespace wispline
