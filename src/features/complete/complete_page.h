#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <qcoro/qcorotask.h>

#include "app/navigation_args.h"
#include "app/page.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace wispline {

class ElidedLabel;
class IconButton;
class TintedIcon;

// The outcome of a finished transfer: success or failure by direction, the error, the figures
// (time and speed only for a success), and what to do next (open or show the received files, try
// again, go home). After a send that broke off (not one the receiver declined), Resume offers the same files to
// the same device again. It is drawn from its argument alone; any field that is missing reads as a
// failed send of nothing.
class CompletePage final : public Page {
    Q_OBJECT
public:
    // Several received files are listed one per row, up to this many; the rest are counted. A
    // received folder is one row (its name as saved, its count of files and size), alone too.
    static constexpr int maxListedSaved = 5;

    CompletePage(PageContext context, std::optional<CompletePageArgs> args, QWidget *parent);

    void retranslate() override;
    void refreshLook() override;
    // The back arrow, Escape and the system's back all return home.
    void handleBack() override;

private:
    void buildOutcome(QWidget *column, QVBoxLayout *body);
    void buildFigures(QWidget *column, QVBoxLayout *body);
    // A small window scrolls the column rather than squeeze its rows.
    void placeCentredAndScrolling(QWidget *column);
    QWidget *_buildStatRow(QLabel *&label, QLabel *&value, QWidget *parent);
    void _buildSavedFiles(QWidget *parent, QVBoxLayout *body);
    QCoro::Task<> _openFile();
    QCoro::Task<> _revealInFolder();
    QCoro::Task<> _open(QString path);
    QCoro::Task<> _reveal(QString path);
    void goHome();
    void retry();
    // Offers the failed send's files to its device again, on a new transfer page.
    void resume();

    bool success() const { return m_args.success.value_or(false); }
    bool receiving() const;
    bool hasSavedPath() const;
    // Several files or a folder: listed by row rather than with the two big buttons.
    bool listsSaved() const;

    CompletePageArgs m_args;
    TintedIcon *m_badge;
    QLabel *m_headline;
    ElidedLabel *m_error = nullptr;
    QLabel *m_countLabel, *m_countValue, *m_sizeLabel, *m_sizeValue, *m_durationLabel, *m_durationValue,
        *m_speedLabel, *m_speedValue;
    QWidget *m_sizeDivider = nullptr;
    QLabel *m_savedHeading = nullptr;
    QLabel *m_savedMore = nullptr;
    // What was stored, grouped (CompletePageArgs::savedEntries, else savedPaths as files).
    QList<SavedEntry> m_saved;
    struct SavedRow {
        SavedEntry entry;
        QPushButton *open;
        QLabel *summary; // a folder's count and size; null for a file
        IconButton *reveal;
    };
    QList<SavedRow> m_savedRows;
    QPushButton *m_open = nullptr;
    QPushButton *m_reveal = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_resume = nullptr;
    QPushButton *m_home;
};

} // namespace wispline
