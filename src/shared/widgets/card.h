#pragma once

#include <QFrame>

namespace wispline {

// A flat rounded surface that groups a page's content; its look (card colour, radius 16, no
// shadow) comes from the style sheet through the object name "Card".
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget *parent = nullptr);
};

} // namespace wispline
