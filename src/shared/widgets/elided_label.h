#pragma once

#include <QLabel>

namespace wispline {

// A label that wraps its text over at most a given number of lines and cuts the last one with an
// ellipsis. Screen readers get the whole text.
class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    ElidedLabel(int maxLines, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void relayout();

    int m_maxLines;
    QString m_fullText;
};

} // namespace wispline
