#include "platform/desktop/system_file_dialog_service.h"

#include <stdexcept>

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include "core/utils/waker.h"

namespace wispline {

using namespace Qt::StringLiterals;

namespace {

// Wired in a plain function, so that no lambda is made inside the coroutine frame.
QFileDialog *makeDialog(QWidget *parent, const QString &title, Waker *finished)
{
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr, title);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(title + u" ("_s + FileDialogService::nameFilter() + u')');
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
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

QCoro::Task<std::optional<QList<PickedFile>>> SystemFileDialogService::pickFiles(QWidget *parent, QString title)
{
    Waker finished;
    QPointer<QFileDialog> dialog = makeDialog(parent, title, &finished);
    dialog->open();
    co_await finished.wait();
    // The window the dialog belonged to is gone: nothing was chosen for anyone.
    if (!dialog)
        co_return std::nullopt;
    const bool accepted = dialog->result() == QDialog::Accepted;
    const QStringList paths = dialog->selectedFiles();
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
    co_return picked;
}

} // namespace wispline
