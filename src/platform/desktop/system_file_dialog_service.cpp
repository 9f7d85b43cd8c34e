#include "platform/desktop/system_file_dialog_service.h"

#include <stdexcept>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QStandardPaths>

#include "core/utils/waker.h"
#include "l10n/app_localizations.h"

namespace wispline {

using namespace Qt::StringLiterals;

namespace {

// Wired in a plain function, so that no lambda is made inside the coroutine frame.
QFileDialog *makeDialog(QWidget *parent, const QString &title, const QString &folder, Waker *finished)
{
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr, title);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const AppLocalizations *texts = parent ? AppLocalizations::of(parent) : nullptr;
    const QStringList filters = FileDialogService::nameFilters(
        texts ? texts->allFiles() : u"All files"_s, texts ? texts->commonFileKinds() : title);
    dialog->setNameFilters(filters);
    // Every file by default: a kind missing from the list must not make a file invisible.
    dialog->selectNameFilter(filters.first());
    dialog->setDirectory(folder);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QDialog::finished, finished, &Waker::notify);
    QObject::connect(dialog, &QObject::destroyed, finished, &Waker::notify);
    return dialog;
}

// The paths the user chose. Qt's own dialog answers with the rows it selected for the names
// typed in its name field, and a name the current filter hides has no row: it would be left
// out without a word. Typed names are therefore added back from the folder shown.
QStringList chosenPaths(QFileDialog &dialog)
{
    QStringList paths = dialog.selectedFiles();
    const auto *nameField = dialog.findChild<QLineEdit *>(u"fileNameEdit"_s);
    if (!nameField)
        return paths; // the platform's dialog: it answers for itself
    QStringList chosen;
    for (const QString &path : std::as_const(paths))
        chosen.append(QFileInfo(path).absoluteFilePath());
    const QDir folder = dialog.directory();
    for (const QString &name : FileDialogService::typedFileNames(nameField->text())) {
        const QString path = QFileInfo(folder.absoluteFilePath(name)).absoluteFilePath();
        if (!chosen.contains(path)) {
            chosen.append(path);
            paths.append(path);
        }
    }
    return paths;
}

// A dialog for one folder, wired as makeDialog's.
QFileDialog *makeFolderDialog(QWidget *parent, const QString &title, const QString &folder, Waker *finished)
{
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr, title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDirectory(folder);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QDialog::finished, finished, &Waker::notify);
    QObject::connect(dialog, &QObject::destroyed, finished, &Waker::notify);
    return dialog;
}

} // namespace

SystemFileDialogService &SystemFileDialogService::instance()
{
    static SystemFileDialogService service;
    return service;
}

QString SystemFileDialogService::startFolder() const
{
    if (!m_lastFolder.isEmpty() && QFileInfo(m_lastFolder).isDir())
        return m_lastFolder;
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}

QCoro::Task<std::optional<QList<PickedFile>>> SystemFileDialogService::pickFiles(QWidget *parent, QString title)
{
    Waker finished;
    const QString folder = startFolder();
    QPointer<QFileDialog> dialog = makeDialog(parent, title, folder, &finished);
    dialog->open();
    co_await finished.wait();
    // The window the dialog belonged to is gone: nothing was chosen for anyone.
    if (!dialog)
        co_return std::nullopt;
    const bool accepted = dialog->result() == QDialog::Accepted;
    const QStringList paths = accepted ? chosenPaths(*dialog) : QStringList();
    // Where the user went, chosen or not, is where the next dialog opens.
    m_lastFolder = dialog->directory().absolutePath();
    dialog->deleteLater();
    if (!accepted)
        co_return std::nullopt;
    QList<PickedFile> picked;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isFile())
            throw std::runtime_error((u"cannot read "_s + path).toStdString());
        picked.append({info.fileName(), info.size(), info.absoluteFilePath()});
    }
    if (!picked.isEmpty())
        m_lastFolder = QFileInfo(picked.first().path).absolutePath();
    co_return picked;
}

} // namespace wispline

namespace wispline {

QCoro::Task<std::optional<QString>> SystemFileDialogService::pickFolder(QWidget *parent, QString title)
{
    Waker finished;
    QPointer<QFileDialog> dialog = makeFolderDialog(parent, title, startFolder(), &finished);
    dialog->open();
    co_await finished.wait();
    if (!dialog)
        co_return std::nullopt;
    const bool accepted = dialog->result() == QDialog::Accepted;
    const QStringList chosen = accepted ? dialog->selectedFiles() : QStringList();
    m_lastFolder = dialog->directory().absolutePath();
    dialog->deleteLater();
    if (chosen.isEmpty())
        co_return std::nullopt;
    const QFileInfo info(chosen.first());
    if (!info.isDir())
        throw std::runtime_error((u"cannot read "_s + chosen.first()).toStdString());
    // The next dialog opens beside the folder chosen, where its neighbours are.
    m_lastFolder = info.absolutePath();
    co_return info.absoluteFilePath();
}

} // namespace wispline
