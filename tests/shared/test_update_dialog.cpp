// The update dialog driven by mouse and keyboard: optional and forced offers, the browser launch
// (https only) and its failure message, and Escape.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "platform/desktop/url_launcher.h"
#include "shared/widgets/rounded_dialog.h"
#include "shared/widgets/transient_message.h"
#include "shared/widgets/update_dialog.h"

using namespace wispline;
using namespace Qt::StringLiterals;

namespace {

// Parent for the dialog that also supplies its texts. The locale is fixed to en_US so that the
// tests can compare literal English strings whatever the machine's language.
class Window final : public QWidget, public LocalizationScope {
public:
    Window() : m_texts(QLocale(u"en_US"_s)) { resize(800, 600); }
    const AppLocalizations &localizations() const override { return m_texts; }

private:
    AppLocalizations m_texts;
};

} // namespace

// Each test opens a dialog through show(), acts on it with mouse or keys, and then reads the
// members below, which the replaced callbacks fill in.
class TestUpdateDialog final : public QObject {
    Q_OBJECT
    std::unique_ptr<Window> m_window;
    QList<QUrl> m_opened;
    // What the fake opener reports back; it is read when the opener runs, so a test may set it any
    // time before the click.
    bool m_answer = true;
    int m_laterRuns = 0;
    int m_exits = 0;
    // Becomes true only when the awaited dialog call has ended, which is stricter than the dialog
    // being hidden.
    bool m_closed = false;

    RoundedDialog *dialog() const { return m_window->findChild<RoundedDialog *>(u"UpdateDialog"_s); }
    // Dereferences dialog(), so it may be called only while the dialog exists; a missing button
    // gives null.
    QPushButton *button(const QString &name) const { return dialog()->findChild<QPushButton *>(name); }
    QString message() const
    {
        auto *m = m_window->findChild<TransientMessage *>();
        // A hidden message counts as none, so callers can poll for the text to appear.
        return m && m->isVisible() ? m->text() : QString();
    }
    void show(bool forced, const QString &url)
    {
        AppUpdateResult result{forced, {u"2.1"_s, 9, forced, url}};
        UpdateDialogDependencies deps;
        // Counting in place of exiting keeps the test process alive and lets a test ask for the
        // exit more than once.
        deps.exitProgram = [this] { ++m_exits; };
        // The coroutine outlives show(), which returns while the dialog is still open. Everything
        // is therefore passed as parameters, copied into the coroutine's frame; captures would die
        // with the temporary lambda.
        [](TestUpdateDialog *self, AppUpdateResult r, UpdateDialogDependencies d) -> QCoro::Task<> {
            co_await showAppUpdateDialog(self->m_window.get(), r, [self] { ++self->m_laterRuns; }, d);
            self->m_closed = true;
        }(this, result, deps);
        QTRY_VERIFY(dialog() && dialog()->isVisible());
    }

private Q_SLOTS:
    void init()
    {
        m_window = std::make_unique<Window>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The same test object serves every test function and data row, so the records of the
        // previous run are cleared here.
        m_opened.clear();
        m_answer = true;
        m_laterRuns = m_exits = 0;
        m_closed = false;
        UrlLauncher::setOpener([this](QUrl url) -> QCoro::Task<bool> {
            m_opened << url;
            co_return m_answer;
        });
    }
    void cleanup()
    {
        // The opener is set through a static call and captures this object, so it is replaced
        // rather than left in place after the test.
        UrlLauncher::setOpener({});
        m_window.reset();
    }

    void optionalLaterRunsTheActionAndCloses()
    {
        show(false, u"https://dl.example/w.exe"_s);
        QCOMPARE(dialog()->findChild<QLabel *>(u"RoundedDialogMessage"_s)->text(),
                 u"A new version 2.1 is available. Update now?"_s);
        QCOMPARE(button(u"UpdateLater"_s)->text(), u"Later"_s);
        QTest::mouseClick(button(u"UpdateLater"_s), Qt::LeftButton);
        QTRY_VERIFY(m_closed);
        QCOMPARE(m_laterRuns, 1);
    }

    void optionalEscapeClosesWithoutLater()
    {
        show(false, u"https://dl.example/w.exe"_s);
        QTest::keyClick(dialog(), Qt::Key_Escape);
        QTRY_VERIFY(m_closed);
        // Escape closes an optional offer but is not the same as choosing Later: the action must
        // not run.
        QCOMPARE(m_laterRuns, 0);
        QCOMPARE(m_exits, 0);
    }

    void optionalUpdateNowOpensAndCloses()
    {
        show(false, u"https://dl.example/w.exe"_s);
        QTest::keyClick(button(u"UpdateNow"_s), Qt::Key_Return);
        QTRY_VERIFY(m_closed);
        QCOMPARE(m_opened, QList<QUrl>{QUrl(u"https://dl.example/w.exe"_s)});
        QCOMPARE(m_laterRuns, 0);
    }

    void forcedStaysOpenAndEscapeEndsTheProgram()
    {
        show(true, u"https://dl.example/w.exe"_s);
        QCOMPARE(dialog()->findChild<QLabel *>(u"RoundedDialogMessage"_s)->text(),
                 u"A new version is required. Please update to continue using the app."_s);
        // A forced offer has no Later button at all, so the lookup gives null.
        QVERIFY(!button(u"UpdateLater"_s));
        QCOMPARE(button(u"UpdateExit"_s)->text(), u"Exit App"_s);
        QTest::mouseClick(button(u"UpdateNow"_s), Qt::LeftButton);
        QTRY_COMPARE(m_opened.size(), 1);
        QVERIFY(dialog()->isVisible());
        // With the exit replaced by a counter the dialog survives Escape, so the Exit button can
        // be tried next and brings the count from 1 to 2.
        QTest::keyClick(dialog(), Qt::Key_Escape);
        QCOMPARE(m_exits, 1);
        QVERIFY(dialog()->isVisible());
        QTest::mouseClick(button(u"UpdateExit"_s), Qt::LeftButton);
        QCOMPARE(m_exits, 2);
        QVERIFY(!m_closed);
    }

    void addressesThatAreNotOpened_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("launcherAnswer");
        QTest::addColumn<int>("handedOver");
        // In the first three rows the launcher would answer true, yet 0 addresses reach it: they
        // are refused beforehand. Only the last row gets through, counts 1 and fails on the
        // launcher's answer.
        QTest::newRow("empty") << QString() << true << 0;
        QTest::newRow("file") << u"file:///C:/Windows/System32/calc.exe"_s << true << 0;
        QTest::newRow("custom handler") << u"ms-settings:display"_s << true << 0;
        QTest::newRow("browser failed") << u"https://dl.example/w.exe"_s << false << 1;
    }

    void addressesThatAreNotOpened()
    {
        QFETCH(QString, url);
        QFETCH(bool, launcherAnswer);
        QFETCH(int, handedOver);
        m_answer = launcherAnswer;
        show(false, url);
        QTest::mouseClick(button(u"UpdateNow"_s), Qt::LeftButton);
        // Waiting for the message first means the attempt has run its course before the
        // handed-over addresses are counted.
        QTRY_COMPARE(message(), u"Unable to open the download link, please try again later."_s);
        QCOMPARE(m_opened.size(), handedOver);
        QVERIFY(dialog()->isVisible());
        QVERIFY(!m_closed);
    }

    void storeAddress()
    {
        // The part after the prefix does not matter here: "x" appears nowhere in the expected
        // store address.
        QCOMPARE(_resolveDownloadUrl(u"googleplay::x"_s),
                 QUrl(u"https://play.google.com/store/apps/details?id=com.file.transfer.wispline"_s));
    }
};

QTEST_MAIN(TestUpdateDialog)
#include "test_update_dialog.moc"
