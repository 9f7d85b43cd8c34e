#pragma once

#include <any>
#include <functional>

#include "app/page.h"
#include "app/routes.h"

namespace wispline::test {

// Stands in for a page a test does not drive, keeping what it was opened with, so the test reads
// what another page handed over (the transfer page's argument after a send starts).
class StandInPage final : public Page {
public:
    StandInPage(PageContext context, QString path, std::any argument, QWidget *parent)
        : Page(context, parent), m_path(std::move(path)), m_argument(std::move(argument))
    {
    }

    const QString &path() const { return m_path; }
    const std::any &argument() const { return m_argument; }

private:
    QString m_path;
    std::any m_argument;
};

using PageBuilder = std::function<Page *(PageContext, const QString &, const std::any &, QWidget *)>;

// The route table, with a stand-in for the page at `path`.
inline PageBuilder routesWithStandInFor(QString path)
{
    return [path](PageContext context, const QString &to, const std::any &argument, QWidget *parent) -> Page * {
        if (to == path)
            return new StandInPage(context, to, argument, parent);
        return buildRoutePage(context, to, argument, parent);
    };
}

// The argument the page at the top was opened with, when a stand-in for `path` shows.
template <typename T>
std::optional<T> standInArgument(Page *current, const QString &path)
{
    auto *page = dynamic_cast<StandInPage *>(current);
    const T *argument = page && page->path() == path ? std::any_cast<T>(&page->argument()) : nullptr;
    return argument ? std::optional<T>(*argument) : std::nullopt;
}

} // namespace wispline::test
