#pragma once

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace wispline {

class AppLocalizations;

// Asks for the receiver's PIN: one large, centred, letter-spaced field of at most six characters,
// shown in the clear, with Cancel and Confirm. Only its buttons and Escape close it.
class PinPrompt {
public:
    static constexpr int maxPinLength = 6;
    static constexpr int fontPointSize = 24;
    static constexpr int letterSpacing = 8;

    // The field's text on Confirm, even when empty or short; none on Cancel or Escape. A
    // `message` is shown above the field (why the PIN is asked again).
    static QCoro::Task<std::optional<QString>> ask(QWidget *parent, const AppLocalizations &texts,
                                                   QString message = QString());
};

} // namespace wispline
