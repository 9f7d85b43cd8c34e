#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QList>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "app/page.h"
#include "core/network/protocol/models.h"
#include "core/network/protocol/picked_files.h"
#include "shared/widgets/rounded_dialog.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace wispline {

class FileItem;
class OfferWithdrawal;

// The second step of a send: the user collects files and folders for the target device (the file
// or folder dialog, or files and folders dropped on the page from the file manager), removes any
// again, and presses send. A folder is one row and goes with everything below it; symbolic links
// inside it are not followed (the page names them), and one that cannot be read wholly is not
// added (the page says what could not be read). The page
// offers them and waits in a dialog for the answer: its Cancel (or Escape, or closing it) takes
// the offer back, and so does the bound on the wait, each saying so; it asks for the receiver's
// PIN when it wants one, and hands everything to the transfer page. The selection outlives the
// transfer page pushed over it, and a withdrawn or refused offer, so coming back finds it unchanged.
class FilePickerPage final : public Page {
    Q_OBJECT
public:
    static constexpr int spinnerStepMsec = 80;
    // How long the page waits for the receiver's answer before it takes the offer back.
    static constexpr std::chrono::milliseconds receiverAnswerTimeout{std::chrono::minutes(2)};

    FilePickerPage(PageContext context, std::optional<DeviceInfo> target, QWidget *parent);
    ~FilePickerPage() override;
    // For tests: a shorter bound on the wait for the answer (from the next send on).
    void setReceiverAnswerTimeout(std::chrono::milliseconds timeout);

    void retranslate() override;

    // What the select button does: the file dialog, then the chosen files appended.
    QCoro::Task<> pickFiles();
    // What the select-folder button does: the folder dialog, then the folder appended as one row.
    QCoro::Task<> pickFolder();
    // What the send button does: offer, wait for the answer, the PIN if asked, the transfer page.
    QCoro::Task<> sendFiles();
    // Appends chosen files as one pick: one time for all, indexes from 0, files without a path
    // skipped.
    void addPicked(const QList<PickedFile> &picked);
    // Appends local paths (dropped, or a chosen folder): the files as one pick, then each folder
    // as one row; says which links were skipped and what could not be read.
    void addPaths(const QStringList &paths);

    // What the page shows, for tests and screen readers alike.
    const std::optional<DeviceInfo> &target() const { return m_target; }
    // Every file the offer sends, row by row (a folder's files in its row's place).
    const QList<FileInfo> &files() const { return m_files; }
    // The empty folders inside the selected folders, sent beside the files.
    const QStringList &emptyFolders() const { return m_emptyFolders; }
    QList<FileItem *> items() const { return m_items; }
    bool isPicking() const { return m_picking; }
    QWidget *targetStrip() const { return m_targetStrip; }
    QLabel *targetLabel() const { return m_targetLabel; }
    // The empty state or the list, whichever is shown.
    QWidget *fileArea() const;
    QPushButton *selectButton() const { return m_select; }
    QPushButton *selectFolderButton() const { return m_selectFolder; }
    QPushButton *sendButton() const { return m_send; }
    // The dialog shown while the receiver decides; null when none is open.
    RoundedDialog *waitingDialog() const { return m_waiting; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void removeItem(FileItem *item);
    void refresh();
    void refreshLook() override;
    void setPicking(bool picking, QPushButton *button = nullptr);
    void addItem(FileItem *item);
    // A folder as one row; false (with `problem` set) when something in it cannot be read.
    bool addFolder(const QString &path, QStringList *skippedLinks, QString *problem);
    // Re-reads the files and empty folders from the rows.
    void collectSelection();
    QCoro::Task<> pick(bool folder);
    void closeWaitingDialog();
    void openWaitingDialog(const std::shared_ptr<OfferWithdrawal> &withdrawal);
    // Takes the waiting offer back, closes the dialog and says `message`.
    void withdrawOffer(const QString &message);
    void answerTimedOut();
    // From creation until the page leaves the navigation stack; pages pushed over it do not count.
    bool isInPlace() const;

    std::optional<DeviceInfo> m_target;
    QList<FileInfo> m_files;
    QStringList m_emptyFolders;
    QList<FileItem *> m_items;
    bool m_picking = false;
    bool m_sending = false;
    int m_spinnerAngle = 0;
    QTimer m_spinner;

    QWidget *m_targetStrip;
    QLabel *m_targetIcon;
    QLabel *m_targetLabel;
    QStackedWidget *m_area;
    QWidget *m_empty;
    QLabel *m_emptyIcon;
    QLabel *m_emptyText;
    QLabel *m_dropHint;
    QWidget *m_listPage;
    QVBoxLayout *m_listLayout;
    QWidget *m_bottomBar;
    QPushButton *m_select;
    QPushButton *m_selectFolder;
    // The select button spinning while its dialog is open.
    QPushButton *m_spinning = nullptr;
    QPushButton *m_send;
    // Offers the chosen files to web browsers through a QR code, for as long as its dialog is open.
    QPushButton *m_share;
    void shareByLink();
    QPointer<RoundedDialog> m_waiting;
    // The offer waiting for its answer, while the dialog is up.
    std::shared_ptr<OfferWithdrawal> m_withdrawal;
    QTimer m_answerTimer;
    std::chrono::milliseconds m_answerTimeout = receiverAnswerTimeout;
};

} // namespace wispline
