// Every route in both languages, as a keyboard and screen-reader user meets it: each control that
// takes focus carries a name in the current language, and Tab alone reaches every one of them.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QSet>
#include <QTest>

#include "app/routes.h"
#include "shell_fixture.h"

using namespace wispline;

namespace {

// Keeps what Tab can land on: findChildren walks the whole tree below the window, and the bit test
// accepts Qt::TabFocus and Qt::StrongFocus but drops Qt::ClickFocus and Qt::NoFocus. isVisible()
// is false until the window is shown, so this must run after the page has settled.
QList<QWidget *> focusableControls(QWidget *window)
{
    QList<QWidget *> out;
    for (QWidget *w : window->findChildren<QWidget *>())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            out.append(w);
    return out;
}

// A widget without an accessibility interface yields an empty name, so the test reports it as
// unnamed instead of dereferencing null.
QString accessibleName(QWidget *w)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

} // namespace

class TestAccessibility final : public QObject, protected test::ShellFixture {
    Q_OBJECT
private Q_SLOTS:
    void init() { setUpShell(); }
    void cleanup() { tearDownShell(); }

    void everyRouteIsNamedAndReachable_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("path");
        for (const QString &language : {QStringLiteral("en_US"), QStringLiteral("zh_CN")})
            for (const QString &path : routes::all())
                QTest::addRow("%s %s", qPrintable(language), qPrintable(path)) << language << path;
    }

    void everyRouteIsNamedAndReachable()
    {
        QFETCH(QString, language);
        QFETCH(QString, path);
        settings().setLocaleStr(language);
        makeShell();
        // QApplication::focusWidget() returns null while no window of the program is active, and
        // the Tab walk below starts from it.
        QApplication::setActiveWindow(m_window.get());
        if (path != routes::home)
            router().push(path);
        settle();

        const QList<QWidget *> controls = focusableControls(m_window.get());
        // An empty list would let both loops over it pass without checking anything.
        QVERIFY(!controls.isEmpty());
        for (QWidget *w : controls) {
            const QString name = accessibleName(w);
            QVERIFY2(!name.trimmed().isEmpty(), qPrintable(QStringLiteral("unnamed control %1 (%2)")
                                                               .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()))));
            // Icon-only buttons are named in the interface's language too.
            if (language == QStringLiteral("zh_CN") && qobject_cast<QAbstractButton *>(w))
                QVERIFY2(name != QStringLiteral("Back"), "back arrow named in English");
        }

        // Tab goes round every control and back to the first.
        QSet<QWidget *> reached;
        QWidget *start = QApplication::focusWidget();
        QVERIFY(start);
        QWidget *current = start;
        // The count is fixed so that a focus trap ends in a failure rather than an endless loop.
        // Five controls give 12 presses, two rounds and two more, which leaves room for stops on
        // widgets outside the list. The widget is recorded before the key goes out, so the
        // starting one counts as reached.
        for (int i = 0; i < controls.size() * 2 + 2; ++i) {
            reached.insert(current);
            QTest::keyClick(current, Qt::Key_Tab);
            current = QApplication::focusWidget();
            QVERIFY(current);
        }
        for (QWidget *w : controls)
            QVERIFY2(reached.contains(w), qPrintable(QStringLiteral("Tab never reaches %1").arg(accessibleName(w))));
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
