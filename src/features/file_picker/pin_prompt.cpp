#include "features/file_picker/pin_prompt.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/utils/waker.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/rounded_dialog.h"

namespace wispline {

namespace {

struct PinDialog {
    RoundedDialog *dialog;
    QLineEdit *field;
    QPushButton *confirm;
};

// Wired in a plain function, so that no lambda is made inside the coroutine frame.
PinDialog makeDialog(QWidget *parent, const AppLocalizations &t, const QString &message, Waker *finished)
{
    auto *dialog = new RoundedDialog(parent);
    dialog->setObjectName(QStringLiteral("PinPrompt"));
    dialog->setTitle(t.enterReceiverPin());
    if (!message.isEmpty())
        dialog->setMessage(message);
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("pinField"));
    field->setMaxLength(PinPrompt::maxPinLength);
    field->setAlignment(Qt::AlignCenter);
    field->setPlaceholderText(t.pinCodeHint());
    field->setAccessibleName(t.pinCodeHint());
    // A numeric keyboard where there is one; any character may still be typed.
    field->setInputMethodHints(Qt::ImhPreferNumbers);
    // The application's style sheet sets the size of every field, so this one says its own; the
    // letter spacing, which style sheets cannot set, comes from the font.
    field->setStyleSheet(QStringLiteral("font-size: %1pt; font-weight: 700;").arg(PinPrompt::fontPointSize));
    QFont big = field->font();
    big.setPointSize(PinPrompt::fontPointSize);
    big.setBold(true);
    big.setLetterSpacing(QFont::AbsoluteSpacing, PinPrompt::letterSpacing);
    field->setFont(big);
    dialog->contentLayout()->addWidget(field);
    dialog->addButton(t.cancel(), QDialogButtonBox::RejectRole);
    QPushButton *confirm = dialog->addButton(t.confirm(), QDialogButtonBox::AcceptRole, true);
    QObject::connect(dialog, &QDialog::finished, finished, &Waker::notify);
    QObject::connect(dialog, &QObject::destroyed, finished, &Waker::notify);
    return {dialog, field, confirm};
}

} // namespace

QCoro::Task<std::optional<QString>> PinPrompt::ask(QWidget *parent, const AppLocalizations &texts, QString message)
{
    Waker finished;
    const PinDialog made = makeDialog(parent, texts, message, &finished);
    QPointer<RoundedDialog> dialog = made.dialog;
    dialog->open();
    made.field->setFocus(Qt::OtherFocusReason);
    co_await finished.wait();
    if (!dialog)
        co_return std::nullopt;
    const bool confirmed = dialog->result() == QDialog::Accepted && dialog->clickedButton() == made.confirm;
    const QString pin = made.field->text();
    dialog->deleteLater();
    if (!confirmed)
        co_return std::nullopt;
    co_return pin;
}

} // namespace wispline
