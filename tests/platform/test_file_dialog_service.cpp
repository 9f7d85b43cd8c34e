// The real file dialog (Qt's own, offscreen), driven as a person would: which filters it offers
// and which it starts with, names typed in its name field under either filter, and the folder
// the next dialog opens in.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "platform/desktop/system_file_dialog_service.h"

using namespace wispline;
using namespace Qt::StringLiterals;

namespace {

// A window that gives its texts to what it holds, as the shell does.
class TextsWindow final : public QWidget, public LocalizationScope {
public:
    explicit TextsWindow(const QLocale &locale) : m_texts(locale) {}
    const AppLocalizations &localizations() const override { return m_texts; }

private:
    AppLocalizations m_texts;
};

// Holds what runPick leaves behind. `files` stays unset both after a cancel and after an
// exception, so `error` tells the two apart, and `done` is set last, once the other two are final.
struct Pick {
    std::optional<QList<PickedFile>> files;
    QString error;
    bool done = false;
};

// Started without being awaited: a QCoro task runs at once up to its first suspension, so the test
// gets control back and can drive the open dialog. The coroutine writes through `out` and uses
// `service` later on, so both must outlive it, which is why the tests wait for `done` before they
// return.
QCoro::Task<> runPick(SystemFileDialogService &service, QWidget *over, Pick *out)
{
    const QString title = u"Select Files"_s;
    try {
        out->files = co_await service.pickFiles(over, title);
    } catch (const std::exception &e) {
        // Turning the exception into text also lets `done` be set, so a failing pick ends the wait
        // instead of running into its timeout.
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}

struct FolderPick {
    std::optional<QString> folder;
    bool done = false;
};

QCoro::Task<> runFolderPick(SystemFileDialogService &service, QWidget *over, FolderPick *out)
{
    out->folder = co_await service.pickFolder(over, u"Select Folder"_s);
    out->done = true;
}

QStringList namesOf(const QList<PickedFile> &files)
{
    QStringList names;
    for (const PickedFile &f : files)
        names.append(f.name);
    return names;
}

} // namespace

class TestFileDialogService final : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_folder;

    // The dialog of a pick under way, once it shows `folder` with `visibleRows` rows.
    QFileDialog *dialogOf(QWidget &window)
    {
        QFileDialog *dialog = nullptr;
        (void)QTest::qWaitFor([&] {
            // Searched anew in each round, as the dialog need not exist yet when the pick has just
            // started. The search is recursive, so a dialog parented to the page inside the window
            // is found too. Null comes back if none turns up in time.
            dialog = window.findChild<QFileDialog *>();
            return dialog && dialog->isVisible();
        });
        return dialog;
    }
    // Waits until the folder listing is in, since QFileSystemModel reads directories in the
    // background. Only enabled rows count, so a file that the name filter merely greys out is
    // treated like one it removes.
    bool showsRows(QFileDialog *dialog, int rows)
    {
        auto *model = dialog->findChild<QFileSystemModel *>();
        return model && QTest::qWaitFor([&] {
                   int visible = 0;
                   const QModelIndex root = model->index(dialog->directory().absolutePath());
                   for (int i = 0; i < model->rowCount(root); ++i)
                       visible += model->flags(model->index(i, 0, root)).testFlag(Qt::ItemIsEnabled) ? 1 : 0;
                   return visible == rows;
               });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // Under the common kinds filter a.txt and c.png count and b.bin does not, which gives the
        // 2 rows that typedNamesAreNeverDropped waits for; under all files it is 3.
        for (const QString &name : {u"a.txt"_s, u"b.bin"_s, u"c.png"_s}) {
            QFile f(m_folder.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
    }

    void filtersAllFilesFirst_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("all");
        QTest::addColumn<QString>("kinds");
        // The last column is only the beginning of the second filter, so further extensions may
        // follow the first without breaking the test.
        QTest::newRow("English") << QLocale(QLocale::English) << u"All files (*)"_s << u"Common file types (*.jpg "_s;
        QTest::newRow("Chinese") << QLocale(QLocale::Chinese) << u"所有文件 (*)"_s << u"常见文件类型 (*.jpg "_s;
    }
    void filtersAllFilesFirst()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, all);
        QFETCH(QString, kinds);
        TextsWindow window(locale);
        // The pick is made over a plain child widget that has no texts of its own; the locale
        // under test belongs to the window around it.
        auto *page = new QWidget(&window);
        window.show();
        SystemFileDialogService service;
        Pick pick;
        runPick(service, page, &pick);
        QFileDialog *dialog = dialogOf(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->nameFilters().size(), 2);
        QCOMPARE(dialog->nameFilters().at(0), all);
        QVERIFY(dialog->nameFilters().at(1).startsWith(kinds));
        QCOMPARE(dialog->selectedNameFilter(), all);
        dialog->reject();
        QTRY_VERIFY(pick.done);
        // A rejected dialog gives no list at all, which differs from a list with nothing in it.
        QVERIFY(!pick.files);
    }

    // A typed list of names must give every file named or say why not, whatever the filter.
    void typedNamesAreNeverDropped_data()
    {
        QTest::addColumn<bool>("commonKindsOnly");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("error");
        const QStringList both{u"a.txt"_s, u"b.bin"_s};
        QTest::newRow("all files, quoted") << false << u"\"a.txt\" \"b.bin\""_s << both << QString();
        // The filter hides b.bin from the listing, yet typing its name must still pick it.
        QTest::newRow("common kinds, quoted, one hidden") << true << u"\"a.txt\" \"b.bin\""_s << both << QString();
        QTest::newRow("common kinds, one hidden name") << true << u"b.bin"_s << QStringList{u"b.bin"_s} << QString();
        // One missing name fails the whole pick, even though a.txt exists. `expected` is not
        // looked at in this row, because the test returns after checking the error.
        QTest::newRow("a name that is not there")
            << false << u"\"a.txt\" \"gone.bin\""_s << QStringList() << u"cannot read "_s;
    }
    void typedNamesAreNeverDropped()
    {
        QFETCH(bool, commonKindsOnly);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        QFETCH(QString, error);
        TextsWindow window(QLocale(QLocale::English));
        auto *page = new QWidget(&window);
        window.show();
        SystemFileDialogService service;
        Pick pick;
        runPick(service, page, &pick);
        QFileDialog *dialog = dialogOf(window);
        QVERIFY(dialog);
        dialog->setDirectory(m_folder.path());
        if (commonKindsOnly)
            dialog->selectNameFilter(dialog->nameFilters().at(1));
        // The names are typed only after the new folder is listed under the chosen filter; before
        // that the dialog could still be working on its earlier state.
        QVERIFY(showsRows(dialog, commonKindsOnly ? 2 : 3));
        // Qt gives the name field of its own dialog this object name. A native dialog would have
        // no such child.
        auto *nameField = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QVERIFY(nameField);
        nameField->setFocus();
        nameField->setText(typed);
        QTest::keyClick(nameField, Qt::Key_Return);
        QTRY_VERIFY(pick.done);
        if (!error.isEmpty()) {
            // Only the start of the message is fixed, and the full text is printed on a mismatch.
            QVERIFY2(pick.error.startsWith(error), qPrintable(pick.error));
            return;
        }
        QVERIFY2(pick.files, qPrintable(pick.error));
        QCOMPARE(namesOf(*pick.files), expected);
        QCOMPARE(pick.files->first().path, m_folder.filePath(expected.first()));
    }

    void theNextDialogOpensWhereTheLastWasLeft()
    {
        TextsWindow window(QLocale(QLocale::English));
        auto *page = new QWidget(&window);
        window.show();
        SystemFileDialogService service;
        const QString first = service.startFolder();
        // Makes sure the later comparison means something: if the service already started in this
        // folder, the visit would prove nothing.
        QVERIFY(first != m_folder.path());
        Pick pick;
        runPick(service, page, &pick);
        QFileDialog *dialog = dialogOf(window);
        QVERIFY(dialog);
        dialog->setDirectory(m_folder.path());
        QTest::keyClick(dialog, Qt::Key_Escape); // cancelled, but the folder was visited
        QTRY_VERIFY(pick.done);
        QCOMPARE(service.startFolder(), m_folder.path());

        // A second pick through the same service shows that the remembered folder reaches the
        // dialog itself and not just startFolder().
        Pick again;
        runPick(service, page, &again);
        dialog = dialogOf(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(), m_folder.path());
        dialog->reject();
        QTRY_VERIFY(again.done);
    }

    // The folder dialog shows folders only and answers with the folder chosen; the next dialog
    // opens beside it.
    void aFolderIsChosenWhole()
    {
        QVERIFY(QDir(m_folder.path()).mkpath(u"Holiday/day1"_s));
        TextsWindow window(QLocale(QLocale::English));
        auto *page = new QWidget(&window);
        window.show();
        SystemFileDialogService service;
        FolderPick pick;
        runFolderPick(service, page, &pick);
        QFileDialog *dialog = dialogOf(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
        dialog->setDirectory(m_folder.path());
        QVERIFY(showsRows(dialog, 1)); // the three files are not listed
        auto *nameField = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QVERIFY(nameField);
        nameField->setFocus();
        nameField->setText(u"Holiday"_s);
        QTest::keyClick(nameField, Qt::Key_Return);
        QTRY_VERIFY(pick.done);
        QCOMPARE(pick.folder, std::optional<QString>(m_folder.filePath(u"Holiday"_s)));
        QCOMPARE(service.startFolder(), m_folder.path());

        FolderPick cancelled;
        runFolderPick(service, page, &cancelled);
        dialog = dialogOf(window);
        QVERIFY(dialog);
        dialog->reject();
        QTRY_VERIFY(cancelled.done);
        QVERIFY(!cancelled.folder);
    }
};

// The tests use widgets, so the generated main has to create a QApplication. The .moc include
// below is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFileDialogService)
#include "test_file_dialog_service.moc"
