/*
 * Shows the update dialog and waits, as a coroutine, for it to finish. showAppUpdateDialog has
 * buildUpdateDialog wire the buttons for a forced or an optional update, opens the result and
 * suspends until the finished signal. "Update Now" starts _openDownloadUrl, a separate coroutine
 * that resolves the address, launches the browser and then closes an optional dialog. Dialogs can
 * disappear during either wait, so both coroutines hold them through QPointer and check before
 * use.
 */
#include "shared/widgets/update_dialog.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QUrlQuery>

#include "core/utils/waker.h"
#include "l10n/app_localizations.h"
#include "platform/desktop/app_exit.h"
#include "platform/desktop/url_launcher.h"
#include "shared/widgets/rounded_dialog.h"
#include "shared/widgets/transient_message.h"

using namespace Qt::StringLiterals;

namespace wispline {

namespace {

// Turns the dismiss gesture of a forced dialog into the end of the program.
class ForcedDialogGuard final : public QObject {
public:
    ForcedDialogGuard(QObject *parent, std::function<void()> exitProgram)
        : QObject(parent), m_exitProgram(std::move(exitProgram))
    {
    }

protected:
    // Installed on the dialog itself. An Escape that a focused button does not accept travels up
    // to the dialog and is caught here too.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            m_exitProgram();
            return true;
        }
        // Ignoring the event refuses the close, and returning true keeps the dialog from handling
        // it, so the window's close control does not dismiss a forced update.
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_exitProgram;
};

// The message goes to the dialog's parent when there is one, so it appears in the window behind.
// Without localizations there is no text to show and nothing happens.
void showOpenFailed(QWidget *dialog)
{
    const AppLocalizations *texts = AppLocalizations::of(dialog);
    if (texts)
        TransientMessage::show(dialog->parentWidget() ? dialog->parentWidget() : dialog, texts->updateOpenFailed());
}

} // namespace

QUrl _resolveDownloadUrl(const QString &url)
{
    // The marker may stand anywhere in the text, and the rest of it is ignored: the store page is
    // built from the program's own package name.
    if (url.contains(u"googleplay::"_s)) {
        QUrl store(u"https://play.google.com/store/apps/details"_s);
        QUrlQuery query;
        query.addQueryItem(u"id"_s, AppUpdateService::appPackage);
        store.setQuery(query);
        return store;
    }
    // Strict mode yields an invalid QUrl for malformed input instead of repairing it, and the
    // caller stops on that.
    return QUrl(url.trimmed(), QUrl::StrictMode);
}

// The url is taken by value so that the coroutine's frame owns it across the wait. A blank address
// reports a failure, whereas one that does not parse ends silently.
QCoro::Task<> _openDownloadUrl(RoundedDialog *target, QString url, bool isForce)
{
    QPointer<RoundedDialog> dialog = target;
    if (url.trimmed().isEmpty()) {
        showOpenFailed(dialog);
        co_return;
    }
    const QUrl address = _resolveDownloadUrl(url);
    // An address that does not parse changes nothing.
    if (!address.isValid() || address.isRelative())
        co_return;
    const bool opened = co_await UrlLauncher::openInBrowser(address);
    // The dialog may have been closed or deleted while the browser was starting; then there is
    // nothing to close and no message is shown.
    if (!dialog || !dialog->isVisible())
        co_return;
    if (!opened)
        showOpenFailed(dialog);
    else if (!isForce)
        dialog->done(QDialog::Accepted);
}

namespace {

// Built outside the coroutine: its lambdas copy plain locals, never a coroutine's parameters
// (GCC 12 mis-copies those into a lambda, and both copies are then destroyed).
RoundedDialog *buildUpdateDialog(QWidget *context, const AppLocalizations *texts, const AppUpdateResult &result,
                                 std::function<void()> onLater, UpdateDialogDependencies deps)
{
    const bool forced = result.isForce;
    // Filled in before the connections below, which copy it, so neither the guard nor the exit
    // button holds an empty function.
    if (!deps.exitProgram)
        deps.exitProgram = [] { exitApp(); };

    auto *dialog = new RoundedDialog(context->window());
    dialog->setObjectName(u"UpdateDialog"_s);
    dialog->setTitle(texts->updateAvailableTitle());
    dialog->setMessage(forced ? texts->forceUpdateContent()
                              : texts->optionalUpdateContent().replace(u"@version"_s, result.info.versionName));

    // The dialog's own buttons close it on a click; these decide for themselves.
    QPushButton *secondary = dialog->addButton(forced ? texts->exitApp() : texts->updateLater(),
                                               QDialogButtonBox::RejectRole);
    QPushButton *updateNow = dialog->addButton(texts->updateNow(), QDialogButtonBox::AcceptRole, true);
    // Must come before the connects below: they use the dialog as context, and disconnect(dialog)
    // would remove them as well.
    secondary->disconnect(dialog);
    updateNow->disconnect(dialog);
    secondary->setObjectName(forced ? u"UpdateExit"_s : u"UpdateLater"_s);
    updateNow->setObjectName(u"UpdateNow"_s);

    RoundedDialog *raw = dialog;
    if (forced) {
        // The dialog owns the guard, so the filter lives exactly as long as what it watches.
        dialog->installEventFilter(new ForcedDialogGuard(dialog, deps.exitProgram));
        QObject::connect(secondary, &QPushButton::clicked, dialog, [exitProgram = deps.exitProgram] { exitProgram(); });
    } else {
        // onLater runs before done(), so its effects are in place before the waiting coroutine
        // continues. An empty function is skipped.
        QObject::connect(secondary, &QPushButton::clicked, dialog, [raw, onLater] {
            if (onLater)
                onLater();
            raw->done(QDialog::Rejected);
        });
    }
    const QString url = result.info.url;
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without its task object.
    QObject::connect(updateNow, &QPushButton::clicked, dialog,
                     [raw, url, forced] { _openDownloadUrl(raw, url, forced); });
    return dialog;
}

} // namespace

QCoro::Task<> showAppUpdateDialog(QWidget *context, AppUpdateResult result, std::function<void()> onLater,
                                  UpdateDialogDependencies deps)
{
    // Without localizations no dialog is built, and the task completes without calling onLater.
    const AppLocalizations *texts = AppLocalizations::of(context);
    if (!texts)
        co_return;
    QPointer<RoundedDialog> dialog = buildUpdateDialog(context, texts, result, std::move(onLater), std::move(deps));

    // Resumed on a later turn of the event loop, never inside the signal's emission: this frame
    // may end (and be freed) as soon as it resumes.
    Waker closed;
    // Connected before open(), so a finish cannot be missed. Waker is the context, which ends the
    // connection when this frame goes away.
    QObject::connect(dialog, &QDialog::finished, &closed, &Waker::notify);
    dialog->open();
    co_await closed.wait();
    // The dialog has no delete-on-close attribute set here, so it is released once the wait is
    // over, unless its parent has already destroyed it.
    if (dialog)
        dialog->deleteLater();
}

} // namespace wispline
