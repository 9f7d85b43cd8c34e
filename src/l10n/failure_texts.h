#pragma once

#include <QString>

#include "core/utils/failure.h"
#include "l10n/app_localizations.h"

namespace wispline {

// A failure in the user's language: the one place where kinds become words, for the pages and
// wispline-cli alike. The detail (a peer's words, a system's text) follows the kind's text,
// made safe to show on one line; a failure of no kind reads as "Transfer failed", one of kind
// `other` as its detail alone.
QString failureText(const AppLocalizations &texts, const Failure &failure);

// Why receiving is off for this run and what the user can do about it (close the program that
// holds the port, or restart).
QString receivingOffText(const AppLocalizations &texts, const Failure &failure);

// The key of the kind's text (the tests check that both languages have it).
QString failureTextKey(FailureKind kind);

} // namespace wispline
