#pragma once

#include <any>

#include "app/page.h"

class QLabel;
class QPushButton;

namespace wispline {

class TitleBar;

// Stands in for a page that is not built yet: its title bar, a line saying the page is on its
// way, and (on the home page) the ways on to the other pages, so the navigation can be used and
// followed. `path` is empty for a path outside the route table.
class PlaceholderPage final : public Page {
    Q_OBJECT
public:
    PlaceholderPage(PageContext context, const QString &path, std::any argument, QWidget *parent);

    QString path() const { return m_path; }
    const std::any &argument() const { return m_argument; }

    void handleBack() override;
    void retranslate() override;

private:
    struct Link {
        QString key; // text key
        QString path;
        QPushButton *button;
    };

    QString titleText() const;

    QString m_path;
    std::any m_argument;
    TitleBar *m_titleBar;
    QLabel *m_heading;
    QLabel *m_note;
    QList<Link> m_links;
};

} // namespace wispline
