/*
 * Turns successive reads into trimmed lines, carrying the unfinished line and the effect of a
 * Ctrl+Z over from one call to the next.
 */
#include "cli/console_line_splitter.h"

namespace wispline::cli {

namespace {
constexpr QChar endOfInput{0x1a}; // Ctrl+Z
}

QStringList ConsoleLineSplitter::add(QStringView text)
{
    QStringList lines;
    for (const QChar c : text) {
        if (m_ended)
            break;
        if (c == u'\n') {
            lines.append(m_pending.trimmed());
            m_pending.clear();
            m_skipToLineEnd = false;
        } else if (m_skipToLineEnd) {
            continue;
        } else if (c == endOfInput) {
            // "yes", Ctrl+Z, "more" and a newline give "yes"; after nothing but blanks, Ctrl+Z
            // ends the input.
            if (m_pending.trimmed().isEmpty())
                m_ended = true;
            else
                m_skipToLineEnd = true;
        } else if (m_pending.size() < maxLineLength) {
            m_pending.append(c);
        }
    }
    return lines;
}

} // namespace wispline::cli
