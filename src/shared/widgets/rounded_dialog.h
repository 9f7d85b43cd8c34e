#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace wispline {

// A frameless dialog with rounded corners (radius 16): a title, a message, optional content and a
// row of buttons, one of which is the default (Enter). Escape rejects. Open it with open(), never
// exec(): the app runs one event loop and does not nest another.
class RoundedDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int panelWidth = 360;

    explicit RoundedDialog(QWidget *parent);

    void setTitle(const QString &title);
    void setMessage(const QString &message);
    // Extra content between the message and the buttons (a field, a progress indicator).
    QVBoxLayout *contentLayout() const { return m_content; }
    // AcceptRole and YesRole accept, RejectRole and NoRole reject, DestructiveRole accepts with a
    // button in the danger colour.
    QPushButton *addButton(const QString &text, QDialogButtonBox::ButtonRole role, bool isDefault = false);
    QPushButton *clickedButton() const { return m_clicked; }
    // A dialog only the program may close (a wait for a peer): Escape and the window's close do
    // nothing; close it with done().
    void setDismissable(bool dismissable) { m_dismissable = dismissable; }
    bool isDismissable() const { return m_dismissable; }
    void reject() override;
    // The panel's corner radius, as the style sheet draws it.
    static constexpr int cornerRadius = 16;
    // Whether the window is cut to the rounded panel (see resizeEvent).
    static bool cutsCorners();

    // Asks a yes/no question window-modally: true for the confirm button, false for cancel, Escape
    // or closing. (If the parent window is destroyed first, the answer never comes.)
    static QCoro::Task<bool> ask(QWidget *parent, QString title, QString message, QString confirmText,
                                 QString cancelText);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void stackButtonsWhenTheyDoNotFit();
    QLabel *m_title;
    QLabel *m_message;
    QVBoxLayout *m_content;
    QHBoxLayout *m_buttons;
    QPushButton *m_clicked = nullptr;
    bool m_dismissable = true;
};

} // namespace wispline
