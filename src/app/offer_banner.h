#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace wispline {

// A strip above the pages that says an offer is waiting while the user is busy elsewhere (a
// transfer, its outcome, another offer): who offers how many files, with View (the offer on the
// receive page) and Decline (refused at once). Hidden while nothing waits.
class OfferBanner final : public QWidget {
    Q_OBJECT
public:
    explicit OfferBanner(QWidget *parent);

    // Shows the strip with `text` and the two buttons' texts.
    void present(const QString &text, const QString &view, const QString &decline);

    QLabel *textLabel() const { return m_text; }
    QPushButton *viewButton() const { return m_view; }
    QPushButton *declineButton() const { return m_decline; }

Q_SIGNALS:
    void viewRequested();
    void declineRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshLook();

    QLabel *m_text;
    QPushButton *m_view;
    QPushButton *m_decline;
};

} // namespace wispline
