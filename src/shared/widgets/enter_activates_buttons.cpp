#include "shared/widgets/enter_activates_buttons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace wispline {

namespace {

class EnterActivatesButtons final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && activateFocusedButtonOnEnter(watched, *static_cast<QKeyEvent *>(event)))
            return true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

bool activateFocusedButtonOnEnter(QObject *target, const QKeyEvent &event)
{
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter)
        return false;
    // Shift+Enter and the like belong to whoever asks for them; a held key clicks once.
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || event.isAutoRepeat())
        return false;
    auto *button = qobject_cast<QAbstractButton *>(target);
    // Only the button the keyboard is on, not one the event reaches on its way up the parents.
    if (!button || !button->isEnabled() || !button->isVisible() || button->window()->focusWidget() != button)
        return false;
    button->click();
    return true;
}

void installEnterActivatesButtons()
{
    // One per application object; a later application (tests make several) gets its own.
    static QPointer<EnterActivatesButtons> installed;
    auto *app = qApp;
    if (!app || (installed && installed->parent() == app))
        return;
    installed = new EnterActivatesButtons(app);
    app->installEventFilter(installed);
}

} // namespace wispline
