/*
 * Reports only English and Chinese as supported, yet loads texts for any locale without checking
 * that first.
 */
#include "l10n/app_localizations_delegate.h"

namespace wispline {

bool AppLocalizationsDelegate::isSupported(const QLocale &locale)
{
    return locale.language() == QLocale::English || locale.language() == QLocale::Chinese;
}

AppLocalizations AppLocalizationsDelegate::load(const QLocale &locale)
{
    return AppLocalizations(locale);
}

} // namespace wispline
