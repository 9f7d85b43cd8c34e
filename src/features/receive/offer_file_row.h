#pragma once

#include <QWidget>

#include "core/network/protocol/models.h"
#include "core/network/transfer/offer_entries.h"

class QLabel;

namespace wispline {

class AppLocalizations;

// One offered file, densely: its type's icon, its name and, at the end, its declared size. Or one
// offered folder: a folder icon, its name, how many files it holds and their size.
class OfferFileRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSide = 20;

    OfferFileRow(const FileInfo &file, QWidget *parent);
    // A folder entry of the offer.
    OfferFileRow(const OfferEntry &folder, QWidget *parent);

    void retranslate(const AppLocalizations &texts);
    // A loose file's record (empty for a folder).
    const FileInfo &file() const { return m_file; }
    bool isFolder() const { return m_folder; }
    qsizetype fileCount() const { return m_fileCount; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *sizeLabel() const { return m_size; }
    // A folder's count of files; hidden for a file.
    QLabel *countLabel() const { return m_count; }

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OfferFileRow(const FileInfo &file, bool folder, qsizetype fileCount, QWidget *parent);
    void refreshLook();
    void elideName();

    FileInfo m_file;
    bool m_folder;
    qsizetype m_fileCount;
    QString m_shownName;
    QLabel *m_icon;
    QLabel *m_name;
    QLabel *m_count;
    QLabel *m_size;
};

} // namespace wispline
