#pragma once

#include <QWidget>

#include "core/network/protocol/models.h"

class QLabel;

namespace wispline {

// One offered file, densely: its type's icon, its name and, at the end, its declared size.
class OfferFileRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSide = 20;

    OfferFileRow(const FileInfo &file, QWidget *parent);

    const FileInfo &file() const { return m_file; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *sizeLabel() const { return m_size; }

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshLook();
    void elideName();

    FileInfo m_file;
    QLabel *m_icon;
    QLabel *m_name;
    QLabel *m_size;
};

} // namespace wispline
