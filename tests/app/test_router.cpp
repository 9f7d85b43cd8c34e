// The navigation stack: push, replace, reset and pop by path with arguments, pages below kept
// alive but hidden, the slide from the trailing edge, Escape as the back action, and focus on
// the new page's first control.
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "app/page.h"
#include "app/router.h"
#include "core/network/protocol/models.h"
#include "core/providers/provider_registry.h"
#include "core/storage/kv/kv_collection.h"

#include <QTemporaryDir>

using namespace wispline;

namespace {

// A page that remembers its path and argument and has one text field.
class ProbePage final : public Page {
public:
    ProbePage(PageContext context, QString path, std::any argument, QWidget *parent)
        : Page(context, parent), path(std::move(path)), argument(std::move(argument))
    {
        auto *layout = new QVBoxLayout(this);
        field = new QLineEdit(this);
        layout->addWidget(field);
    }
    // Counts the call, then lets the base class do the real work, so a test can tell both that the
    // page was asked to go back and that the stack changed.
    void handleBack() override
    {
        ++backs;
        Page::handleBack();
    }
    QString path;
    std::any argument;
    QLineEdit *field;
    int backs = 0;
};

} // namespace

class TestRouter final : public QObject {
    Q_OBJECT
private:
    // Members are destroyed in reverse order: the registry goes before the settings collection it
    // was built on, and the directory holding that collection goes last. Keep this order when
    // adding members.
    QTemporaryDir m_dir;
    std::unique_ptr<KvCollection> m_settings;
    std::unique_ptr<ProviderRegistry> m_registry;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child, so it is valid only between init() and cleanup().
    Router *m_router = nullptr;

    // The cast is unchecked; it holds because the factory in init() makes a ProbePage for every
    // path.
    ProbePage *top() const { return static_cast<ProbePage *>(m_router->currentPage()); }
    // Can be called straight after a push, since isAnimating() is already true when push()
    // returns. On a timeout the macro returns from settle() only, and the calling test runs on
    // with the failure recorded.
    void settle() { QTRY_VERIFY(!m_router->isAnimating()); }

private Q_SLOTS:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // QTest runs all test functions on one object, so the registry and its settings are built
        // once and shared by them, while the window and router are new for each.
        if (!m_registry) {
            m_settings = KvCollection::open(m_dir.path(), QStringLiteral("settings"));
            m_registry = std::make_unique<ProviderRegistry>(*m_settings);
        }
        m_router = new Router(
            [this](const QString &path, const std::any &argument, QWidget *parent) {
                return new ProbePage(PageContext{*m_registry, *m_router}, path, argument, parent);
            },
            QStringLiteral("/"), m_window.get());
        layout->addWidget(m_router);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Deletes the router and its pages along with the window; the registry they refer to stays for
    // the next test.
    void cleanup() { m_window.reset(); }

    // The stack is checked right after each call, without waiting for the slide: "/" grows to "/",
    // "/devices", "/file-picker"; replace swaps only the top for "/transfer"; pop leaves "/",
    // "/devices"; reset leaves "/" alone.
    void operationsByPath()
    {
        QCOMPARE(m_router->paths(), QStringList{QStringLiteral("/")});
        ProbePage *home = top();
        DeviceInfo target;
        target.alias = QStringLiteral("Desk");
        m_router->push(QStringLiteral("/devices"));
        m_router->push(QStringLiteral("/file-picker"), target);
        QCOMPARE(top()->path, QStringLiteral("/file-picker"));
        // any_cast throws when the stored type is not exactly DeviceInfo, so this checks the type
        // that arrives as well as the value.
        QCOMPARE(std::any_cast<DeviceInfo>(top()->argument).alias, QStringLiteral("Desk"));
        m_router->replace(QStringLiteral("/transfer"));
        QCOMPARE(m_router->paths(), (QStringList{QStringLiteral("/"), QStringLiteral("/devices"),
                                                 QStringLiteral("/transfer")}));
        m_router->pop();
        QCOMPARE(m_router->currentPath(), QStringLiteral("/devices"));
        m_router->reset(QStringLiteral("/"));
        QCOMPARE(m_router->paths(), QStringList{QStringLiteral("/")});
        settle();
        // Reset makes a fresh bottom page; the old pages are gone.
        QVERIFY(top() != home);
        QTRY_VERIFY(home == nullptr || !home->isVisible());
        // The bottom page has nowhere to go back to.
        m_router->pop();
        QCOMPARE(m_router->paths(), QStringList{QStringLiteral("/")});
    }

    void pagesBelowKeepStateButAreHidden()
    {
        ProbePage *home = top();
        home->field->setText(QStringLiteral("typed"));
        m_router->push(QStringLiteral("/settings"));
        settle();
        QVERIFY(!home->isVisible());
        QVERIFY(top()->isVisible());
        m_router->pop();
        settle();
        // Comparing pointers shows that the same page object came back; a page rebuilt with the
        // same text would fail here.
        QCOMPARE(top(), home);
        QCOMPARE(home->field->text(), QStringLiteral("typed"));
        QVERIFY(home->isVisible());
    }

    void newPageSlidesInFromTheTrailingEdge()
    {
        m_router->push(QStringLiteral("/devices"));
        ProbePage *incoming = top();
        QVERIFY(m_router->isAnimating());
        // Needs a position strictly between the two ends: on a router 800 wide, x = 800 is the
        // start and x = 0 the end, and neither counts as sliding.
        QTRY_VERIFY(incoming->pos().x() > 0 && incoming->pos().x() < m_router->width());
        settle();
        QCOMPARE(incoming->pos(), QPoint(0, 0));
        QCOMPARE(incoming->size(), m_router->size());
    }

    void escapeIsTheBackActionAndFocusFollows()
    {
        m_router->push(QStringLiteral("/settings"));
        settle();
        ProbePage *settings = top();
        // Keyboard users land on the new page's first control.
        QTRY_VERIFY(settings->field->hasFocus());
        // The key goes to the text field, not the page, so this also shows that a focused field
        // does not swallow Escape.
        QTest::keyClick(settings->field, Qt::Key_Escape);
        QCOMPARE(settings->backs, 1);
        QCOMPARE(m_router->currentPath(), QStringLiteral("/"));
        settle();
        // At the bottom, Escape does nothing.
        QTest::keyClick(top()->field, Qt::Key_Escape);
        // Zero means that handleBack() was not even called on the bottom page, not merely that its
        // pop had no effect.
        QCOMPARE(top()->backs, 0);
        QCOMPARE(m_router->paths(), QStringList{QStringLiteral("/")});
    }
};

QTEST_MAIN(TestRouter)
#include "test_router.moc"
