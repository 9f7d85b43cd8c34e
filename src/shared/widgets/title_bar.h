#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace wispline {

class IconButton;

// The bar at the top of a page: the title centred over the whole width, an optional back arrow at
// the left and any trailing controls (a gear button, a refresh button) at the right. Escape is left
// to the page, which decides what leaving means.
class TitleBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 56;

    explicit TitleBar(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setBackVisible(bool visible);
    void setBackAccessibleName(const QString &name);
    void addTrailingWidget(QWidget *widget);
    IconButton *backButton() const { return m_back; }

    Q_SIGNAL void backRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeTitle();

    QLabel *m_title;
    IconButton *m_back;
    QWidget *m_leading;
    QWidget *m_trailing;
    QHBoxLayout *m_trailingLayout;
    QString m_fullTitle;
};

} // namespace wispline
