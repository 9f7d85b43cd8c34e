#pragma once

#include <QList>
#include <QLocale>

#include <optional>

namespace wispline {

// The locales the interface offers, in the order the shell lists them: zh_CN, en_US.
QList<QLocale> supportedLocales();

// The first of `supported` with the same language and country as `requested`; en_US when
// nothing is requested or nothing matches (a Chinese of Taiwan request gets English, not zh_CN).
QLocale resolveSupportedLocale(const std::optional<QLocale> &requested, const QList<QLocale> &supported);

} // namespace wispline
