#pragma once

#include <QList>
#include <qcoro/qcorotask.h>

#include "app/page.h"
#include "core/storage/received_files_repository.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace wispline {

class ReceivedFileCard;
class RoundedDialog;
class TintedIcon;

// Everything this device received, newest first. A card opens its file (double click, Enter),
// shows it in its folder, or forgets the record after a confirmation; the file stays on disk.
class ReceivedFilesPage final : public Page {
    Q_OBJECT
public:
    ReceivedFilesPage(PageContext context, QWidget *parent);

    void retranslate() override;

    QList<ReceivedFileCard *> cards() const { return m_cards; }
    bool isEmptyStateShown() const;
    // The delete confirmation while it is open.
    RoundedDialog *confirmDialog() const { return m_confirm; }

private:
    void rebuild();
    QCoro::Task<> confirmDelete(ReceivedFileRecord record);
    void deleteRecord(const ReceivedFileRecord &record);
    QCoro::Task<> openFile(ReceivedFileCard *card);
    QCoro::Task<> revealInFolder(ReceivedFileCard *card);

    QStackedWidget *m_area;
    TintedIcon *m_emptyIcon;
    QLabel *m_emptyText;
    QWidget *m_listPage;
    QVBoxLayout *m_listLayout;
    QList<ReceivedFileCard *> m_cards;
    RoundedDialog *m_confirm = nullptr;
};

} // namespace wispline
