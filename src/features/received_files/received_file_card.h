#pragma once

#include "core/storage/received_files_repository.h"
#include "shared/widgets/card.h"

class QLabel;

namespace wispline {

class AppLocalizations;
class TintedIcon;
class IconButton;

// One received file: its type's icon and colour, name, age, size and where it was saved. A double
// click, Enter or Return opens it; the folder button shows it in its folder; the bin button asks
// to forget the record (the file stays on disk). A file no longer on disk says so. A received
// folder is one card: a folder icon, its name as saved, its count of files and their size;
// opening it opens the folder.
class ReceivedFileCard final : public Card {
    Q_OBJECT
public:
    static constexpr int iconSquare = 48;

    ReceivedFileCard(const ReceivedFileRecord &record, QWidget *parent);

    void retranslate(const AppLocalizations &texts, TimePoint now);
    const ReceivedFileRecord &record() const { return m_record; }
    bool isMissing() const { return m_missing; }
    QLabel *timeLabel() const { return m_time; }
    QLabel *missingLabel() const { return m_missingLine; }
    IconButton *revealButton() const { return m_reveal; }
    IconButton *deleteButton() const { return m_delete; }
    // "File no longer on disk", or the folder's.
    QString missingText(const AppLocalizations &texts) const;

    // The type's colour: image green, video red, audio orange, PDF primary, zip or rar the muted
    // foreground, anything else the secondary text colour.
    static QColor typeColor(const QString &fileType, const QWidget *position);

    Q_SIGNAL void openRequested();
    Q_SIGNAL void revealRequested();
    Q_SIGNAL void deleteRequested();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString shownName() const;
    void refreshLook();
    void elideName();

    ReceivedFileRecord m_record;
    bool m_missing;
    TintedIcon *m_icon;
    QLabel *m_name;
    QLabel *m_time;
    QLabel *m_size;
    QLabel *m_path;
    QLabel *m_missingLine;
    IconButton *m_reveal;
    IconButton *m_delete;
};

} // namespace wispline
