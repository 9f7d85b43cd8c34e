#pragma once

#include <any>
#include <functional>
#include <optional>

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QParallelAnimationGroup;

namespace wispline {

class Page;

// The one navigation stack of the main window: pages made from a path and an optional argument,
// with push, replace, reset and pop. The newest page slides in from the trailing edge over the
// one below; the pages below stay alive (with their state) but hidden, so neither the keyboard
// nor a screen reader wanders into them.
class Router final : public QWidget {
    Q_OBJECT
public:
    // Makes the page for a path (the route table); `parent` is the router.
    using PageBuilder = std::function<Page *(const QString &path, const std::any &argument, QWidget *parent)>;

    static constexpr int slideDurationMs = 250;

    // Starts at `initialPath` with no argument.
    Router(PageBuilder builder, const QString &initialPath, QWidget *parent = nullptr);
    ~Router() override;

    void push(const QString &path, std::any argument = {});
    // Replaces the top page.
    void replace(const QString &path, std::any argument = {});
    // Leaves a single page.
    void reset(const QString &path, std::any argument = {});
    // Removes the top page; the bottom page stays.
    void pop();

    // The path of the page on top, none while the stack is empty.
    std::optional<QString> currentPath() const;
    QStringList paths() const;
    Page *currentPage() const;
    // Whether `page` is still on the stack (a popped page lives on until its slide ends).
    bool contains(const Page *page) const;
    bool isAnimating() const;

Q_SIGNALS:
    // The top page changed (after push, replace, reset or pop); the slide may still be running.
    void currentChanged(const QString &path);
    // A slide finished and the pages below the top are hidden again.
    void settled();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Entry {
        QString path;
        QPointer<Page> page;
    };

    Page *build(const QString &path, const std::any &argument);
    // Shows `incoming` on top: slides it in (or `outgoing` out when `reverse`), then hides what
    // is below and deletes `discard`.
    void transition(Page *incoming, Page *outgoing, bool reverse, QList<Page *> discard);
    void finishTransition();
    void focusPage(Page *page);

    PageBuilder m_build;
    QList<Entry> m_stack;
    QPointer<QParallelAnimationGroup> m_animation;
    QList<QPointer<Page>> m_discard;
};

} // namespace wispline
