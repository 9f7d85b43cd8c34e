#include "app/router.h"

#include <algorithm>

#include <QEasingCurve>
#include <QKeyEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QResizeEvent>

#include "app/page.h"

namespace wispline {

Router::Router(PageBuilder builder, const QString &initialPath, QWidget *parent)
    : QWidget(parent), m_build(std::move(builder))
{
    setObjectName(QStringLiteral("Router"));
    // The builder runs while m_stack is still empty, so currentPage() gives null during this call.
    Page *first = build(initialPath, {});
    m_stack.append({initialPath, first});
    first->setGeometry(rect());
    first->show();
}

Router::~Router()
{
    if (m_animation)
        m_animation->stop();
}

Page *Router::build(const QString &path, const std::any &argument)
{
    Page *page = m_build(path, argument, this);
    page->setGeometry(rect());
    page->hide();
    return page;
}

void Router::push(const QString &path, std::any argument)
{
    Page *below = currentPage();
    Page *page = build(path, argument);
    m_stack.append({path, page});
    transition(page, below, false, {});
    Q_EMIT currentChanged(path);
}

void Router::replace(const QString &path, std::any argument)
{
    if (m_stack.isEmpty()) {
        push(path, std::move(argument));
        return;
    }
    Page *old = currentPage();
    Page *page = build(path, argument);
    // The entry is swapped before transition(), because finishTransition() shows whatever is last
    // on the stack; the old page lives on in `discard` until the slide ends.
    m_stack.last() = {path, page};
    transition(page, old, false, {old});
    Q_EMIT currentChanged(path);
}

void Router::reset(const QString &path, std::any argument)
{
    Page *old = currentPage();
    QList<Page *> discard;
    for (const Entry &e : std::as_const(m_stack))
        if (e.page)
            discard.append(e.page);
    Page *page = build(path, argument);
    m_stack = {{path, page}};
    transition(page, old, false, discard);
    Q_EMIT currentChanged(path);
}

void Router::pop()
{
    if (m_stack.size() < 2)
        return;
    Page *leaving = m_stack.takeLast().page;
    Page *below = currentPage();
    transition(below, leaving, true, {leaving});
    Q_EMIT currentChanged(m_stack.last().path);
}

std::optional<QString> Router::currentPath() const
{
    if (m_stack.isEmpty())
        return std::nullopt;
    return m_stack.last().path;
}

bool Router::contains(const Page *page) const
{
    return std::any_of(m_stack.cbegin(), m_stack.cend(), [page](const Entry &e) { return e.page == page; });
}

QStringList Router::paths() const
{
    QStringList out;
    for (const Entry &e : m_stack)
        out.append(e.path);
    return out;
}

Page *Router::currentPage() const
{
    return m_stack.isEmpty() ? nullptr : m_stack.last().page.data();
}

bool Router::isAnimating() const
{
    return m_animation != nullptr;
}

void Router::transition(Page *incoming, Page *outgoing, bool reverse, QList<Page *> discard)
{
    // A navigation during a slide first completes the running one.
    if (m_animation) {
        // stop() in mid-slide does not emit finished(), hence the explicit call. The new discards
        // are appended only afterwards, or this early finish would delete the page about to slide
        // out.
        m_animation->stop();
        finishTransition();
    }
    for (Page *p : discard)
        m_discard.append(p);

    const int width = this->width();
    incoming->setGeometry(rect());
    incoming->show();
    if (outgoing && outgoing != incoming) {
        outgoing->setGeometry(rect());
        outgoing->show();
    }
    // The moving page is drawn above the other one.
    Page *moving = reverse ? outgoing : incoming;
    // Without a slide, settled() is emitted inside this call, before the caller emits
    // currentChanged().
    if (!moving || width <= 0 || !isVisible()) {
        finishTransition();
        return;
    }
    moving->raise();
    // Trailing edge: the right in left-to-right languages.
    const int edge = layoutDirection() == Qt::RightToLeft ? -width : width;
    auto *group = new QParallelAnimationGroup(this);
    auto *slide = new QPropertyAnimation(moving, "pos", group);
    slide->setDuration(slideDurationMs);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    // At a width of 800 a push runs from x = 800 to 0 and a pop from 0 to 800; a right-to-left
    // layout uses -800 instead.
    slide->setStartValue(reverse ? QPoint(0, 0) : QPoint(edge, 0));
    slide->setEndValue(reverse ? QPoint(edge, 0) : QPoint(0, 0));
    group->addAnimation(slide);
    m_animation = group;
    connect(group, &QAbstractAnimation::finished, this, [this, group] {
        if (m_animation == group)
            finishTransition();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
    focusPage(incoming);
}

void Router::finishTransition()
{
    if (m_animation) {
        QParallelAnimationGroup *group = m_animation;
        // Cleared before settled() goes out, so isAnimating() is false for its receivers. Deletion
        // is deferred because this may run inside the group's own finished() signal.
        m_animation = nullptr;
        group->deleteLater();
    }
    Page *top = currentPage();
    for (const Entry &e : std::as_const(m_stack)) {
        if (!e.page)
            continue;
        // A slide cut short leaves its page part of the way across; this puts it back at the
        // origin.
        e.page->setGeometry(rect());
        e.page->setVisible(e.page == top);
    }
    for (const QPointer<Page> &p : std::as_const(m_discard))
        if (p && p != top) {
            p->hide();
            // Deferred, since without a slide this runs inside the call that asked for the
            // navigation, which may come from the page itself.
            p->deleteLater();
        }
    m_discard.clear();
    if (top)
        focusPage(top);
    Q_EMIT settled();
}

void Router::focusPage(Page *page)
{
    // Keyboard users land on the page's main control, else its first, rather than on a hidden one.
    const auto usable = [page](QWidget *w) {
        return page->isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(page) && (w->focusPolicy() & Qt::TabFocus);
    };
    if (QWidget *first = page->firstFocus(); first && usable(first)) {
        first->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget *w = page->nextInFocusChain();
    while (w && w != page) {
        if (usable(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
        w = w->nextInFocusChain();
    }
    page->setFocus(Qt::OtherFocusReason);
}

void Router::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first page was focused before the window existed; the window would otherwise give
    // focus to whatever comes first in its chain.
    Page *top = currentPage();
    if (top && !top->isAncestorOf(window()->focusWidget()))
        focusPage(top);
}

void Router::keyPressEvent(QKeyEvent *event)
{
    // Escape that no control of the page used is the keyboard's back action (a key press, not a
    // shortcut, so an open dialog keeps its own Escape). The bottom page has nowhere to go back to.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_stack.size() > 1 && currentPage())
            currentPage()->handleBack();
        // Accepted on the bottom page too, so Escape does not travel on to the parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Router::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Hidden pages are resized as well. Only the size changes, so the position a running slide is
    // animating stays untouched.
    for (const Entry &e : std::as_const(m_stack))
        if (e.page)
            e.page->resize(event->size());
}

} // namespace wispline
