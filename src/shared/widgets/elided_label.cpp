/*
 * Keeps the full text apart from the text QLabel shows and derives the second from the first.
 * relayout() does this, and it runs again when the text, the size, the font or the style changes.
 * Set text through setFullText(), since the next relayout() replaces whatever a direct setText()
 * put there.
 */
#include "shared/widgets/elided_label.h"

#include <QEvent>
#include <QTextLayout>

namespace wispline {

ElidedLabel::ElidedLabel(int maxLines, QWidget *parent)
    : QLabel(parent)
    , m_maxLines(std::max(1, maxLines))
{
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    // Ignored keeps a long text from demanding width, so the layout decides it and the text is cut
    // to suit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_fullText = text;
    setAccessibleName(text);
    setToolTip(text);
    relayout();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Height follows the lines now shown: with a line spacing of 20 and a limit of 3, one line
    // break means 2 lines, so 40.
    return {0, fontMetrics().lineSpacing() * std::min(m_maxLines, 1 + static_cast<int>(text().count(u'\n')))};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    relayout();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        relayout();
}

void ElidedLabel::relayout()
{
    const int width = std::max(1, contentsRect().width());
    const QFontMetrics metrics = fontMetrics();
    QTextLayout layout(m_fullText, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (int n = 0; n < m_maxLines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const bool last = n == m_maxLines - 1;
        if (last) {
            // Whatever is left goes on the last line, cut to fit.
            const QString rest = m_fullText.mid(line.textStart());
            lines.append(metrics.elidedText(rest.simplified(), Qt::ElideRight, width));
        } else {
            lines.append(m_fullText.mid(line.textStart(), line.textLength()).trimmed());
        }
    }
    layout.endLayout();
    const QString shown = lines.join(u'\n');
    // An unchanged result stops here, as updateGeometry() may bring another resize and with it
    // another relayout().
    if (shown != text()) {
        QLabel::setText(shown);
        updateGeometry();
    }
}

} // namespace wispline
