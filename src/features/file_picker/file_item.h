#pragma once

#include "core/network/protocol/models.h"

#include <QWidget>

class QLabel;

namespace wispline {

class AppLocalizations;
class TintedIcon;
class Card;
class IconButton;

// One selected file of the picker: its type's icon, name and size, and an × that removes it; or
// one selected folder, as one row: a folder icon, its name, how many files it holds and their
// size, removed as a whole. The row can also be swiped towards the start of the line: the card follows the pointer over
// the danger colour and a bin, and a drag past swipeRemoveFraction of the width removes the file.
class FileItem final : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSide = 26;
    // A drag further than this (in pixels) is a swipe, not a press.
    static constexpr int swipeStartDistance = 8;
    // How far, as a fraction of the row's width, a swipe must go to remove the file.
    static constexpr double swipeRemoveFraction = 0.35;

    FileItem(const FileInfo &file, QWidget *parent);
    // A folder: its name and what it sends (each file with its relativePath, and the empty
    // folders inside it).
    FileItem(const QString &folderName, const QList<FileInfo> &files, const QStringList &emptyFolders, QWidget *parent);

    void retranslate(const AppLocalizations &texts);
    // A loose file's record (the first file of a folder).
    const FileInfo &file() const;
    // What this row sends.
    const QList<FileInfo> &files() const { return m_files; }
    const QStringList &emptyFolders() const { return m_emptyFolders; }
    bool isFolder() const { return m_folder; }
    // The file's name, or the folder's.
    QString name() const;
    qint64 totalSize() const;
    IconButton *removeButton() const { return m_remove; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *sizeLabel() const { return m_size; }
    TintedIcon *icon() const { return m_icon; }
    // How far the card is moved by a swipe in progress (0 at rest; negative towards the left).
    int swipeOffset() const { return m_offset; }

    QSize sizeHint() const override;

    Q_SIGNAL void removeRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setOffset(int offset);
    void refreshLook();
    void elideName();

    QList<FileInfo> m_files;
    QStringList m_emptyFolders;
    bool m_folder = false;
    QString m_folderName;
    Card *m_face;
    TintedIcon *m_icon;
    QLabel *m_name;
    QLabel *m_size;
    IconButton *m_remove;
    int m_offset = 0;
    bool m_pressed = false;
    bool m_swiping = false;
    QPoint m_pressPos;
};

} // namespace wispline
