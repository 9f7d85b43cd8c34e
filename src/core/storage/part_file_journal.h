#pragma once

#include <QString>
#include <QStringList>

namespace wispline {

class KvCollection;

// The temporary ".part" files this instance is writing, kept under one key of the "settings"
// collection. A path is recorded right after its file was created (exclusively, so it is ours)
// and before any byte goes into it, and forgotten once the file is renamed or deleted. What a
// crash leaves recorded is removed at the next start; a file that was never recorded (a user's
// own "x.part") is never touched.
class PartFileJournal {
public:
    static QString storageKey(); // "incoming_part_files"
    // Entries read at most; the list only ever holds the uploads in flight at one moment.
    static constexpr qsizetype maxEntries = 10'000;

    explicit PartFileJournal(KvCollection &settings);

    QStringList paths() const;
    // False when the record could not be written; the file must then not be used.
    bool add(const QString &partPath);
    void remove(const QString &partPath);
    // Deletes every recorded file that still exists and clears the record. Returns how many
    // files were deleted.
    int removeLeftovers();

private:
    bool store(const QStringList &paths);

    KvCollection *m_settings;
};

} // namespace wispline
