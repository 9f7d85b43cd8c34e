/*
 * Rewrites text one UTF-16 unit at a time so that nothing in it can act on the display.
 * oneLineDisplayText copies valid surrogate pairs whole, sends lone surrogates and whatever
 * isHiddenControl reports to appendVisible, and doubles backslashes.
 */
#include "core/utils/display_text.h"

namespace wispline {

bool isHiddenControl(char32_t c)
{
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
        return true;
    switch (c) {
    case 0x061c: // Arabic letter mark
    case 0x200e: // left-to-right mark
    case 0x200f: // right-to-left mark
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        break;
    }
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

namespace {
void appendVisible(QString &out, char32_t c)
{
    switch (c) {
    case u'\n':
        out += QStringLiteral("\\n");
        return;
    case u'\r':
        out += QStringLiteral("\\r");
        return;
    case u'\t':
        out += QStringLiteral("\\t");
        return;
    default:
        break;
    }
    // Two padded digits keep the escape's length fixed, so 0x07 followed by "1" reads "\x071"; the
    // longer codes need braces to mark their end.
    if (c <= 0x7f)
        out += QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u{%1}").arg(static_cast<uint>(c), 0, 16);
}
} // namespace

QString oneLineDisplayText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        // Pairs skip the control test, which lists no code point above 0xffff. The bound check
        // leaves a high surrogate at the very end to count as lone.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += unit;
            out += text.at(++i);
            continue;
        }
        const char32_t c = unit.unicode();
        if (unit.isSurrogate() || isHiddenControl(c))
            appendVisible(out, c);
        else if (c == u'\\')
            out += QStringLiteral("\\\\");
        else
            out += unit;
    }
    return out;
}

} // namespace wispline
