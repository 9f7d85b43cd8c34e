#pragma once

class QKeyEvent;
class QObject;

namespace wispline {

// Makes Enter and Return press the focused button, as Space does. Qt gives Enter to a push
// button only inside a dialog (auto-default); on a page nothing happened. Installed once per
// process on the application; later calls do nothing.
void installEnterActivatesButtons();

// The rule itself, for one key event sent to `target`: true when it was taken as a click.
bool activateFocusedButtonOnEnter(QObject *target, const QKeyEvent &event);

} // namespace wispline
