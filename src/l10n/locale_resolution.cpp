#include "l10n/locale_resolution.h"

#include <algorithm>

namespace wispline {

QList<QLocale> supportedLocales()
{
    return {QLocale(QLocale::Chinese, QLocale::China), QLocale(QLocale::English, QLocale::UnitedStates)};
}

QLocale resolveSupportedLocale(const std::optional<QLocale> &requested, const QList<QLocale> &supported)
{
    const QLocale fallback(QLocale::English, QLocale::UnitedStates);
    if (!requested)
        return fallback;
    // QLocale holds its codes canonically (deprecated codes already mapped), so the enums compare
    // the canonical codes.
    const auto match = std::find_if(supported.cbegin(), supported.cend(), [&](const QLocale &candidate) {
        return candidate.language() == requested->language() && candidate.territory() == requested->territory();
    });
    return match != supported.cend() ? *match : fallback;
}

} // namespace wispline
