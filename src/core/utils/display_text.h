#pragma once

#include <QString>

namespace wispline {

// True for a character that, printed as it is, moves the cursor, starts a terminal escape
// sequence, breaks the line or reorders the text around it: C0 controls, DEL, C1 controls, the
// line and paragraph separators and the bidirectional formatting characters.
bool isHiddenControl(char32_t codePoint);

// Peer-supplied text made safe to show on one line: every hidden control is written out
// visibly ("\n", "\r", "\t", "\x1b" for C0 and DEL, "\u{202e}" for the others), a lone
// surrogate as "\u{d800}", and a backslash is doubled, so that a peer cannot type a forged
// escape that reads the same as a real one. Everything else is kept as it is.
QString oneLineDisplayText(const QString &text);

} // namespace wispline
