#pragma once

#include <QLocale>

#include "l10n/app_localizations.h"

namespace wispline {

// Loads the interface texts for the locale the shell chooses. Stateless; loading is immediate.
class AppLocalizationsDelegate {
public:
    // English or Chinese, whatever the country.
    static bool isSupported(const QLocale &locale);
    static AppLocalizations load(const QLocale &locale);
};

} // namespace wispline
