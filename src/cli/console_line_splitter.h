#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace wispline::cli {

// Cuts what line-mode reads of standard input return ("yes\r\n", maybe in pieces) into lines.
// Ctrl+Z ends its line; at the start of a line it ends the input, as for the console's own
// programs. Pure text work, so that it can be tested on any platform.
class ConsoleLineSplitter {
public:
    // A line longer than this keeps only its start: nobody types one, and a pipe could send one.
    static constexpr qsizetype maxLineLength = 4096;

    // Adds the text of one read; returns the lines it completed, trimmed.
    QStringList add(QStringView text);
    // Whether the input has ended; text added after that is ignored.
    bool ended() const { return m_ended; }

private:
    QString m_pending;
    bool m_skipToLineEnd = false; // after a Ctrl+Z inside a line
    bool m_ended = false;
};

} // namespace wispline::cli
