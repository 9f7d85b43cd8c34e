// The state holders of the stored lists: every write, through whichever repository object,
// replaces the state once and tells the observers.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/storage/kv/kv_collection.h"
#include "core/storage/storage_providers.h"
#include "support/test_env.h"

using namespace wispline;
using namespace Qt::StringLiterals;
using namespace std::chrono;

namespace {

const TimePoint t0 = TimePoint{} + seconds(1714566896);

void addTo(ReceivedFilesRepository repo, int i)
{
    repo.addRecord({u"id%1"_s.arg(i), u"f%1"_s.arg(i), u"text/plain"_s, 1, u"/p"_s, t0 + seconds(i)});
}
void addTo(DeviceHistoryRepository repo, int i)
{
    repo.addRecord({u"10.0.0.%1"_s.arg(i), 53317, u"2.0"_s, DeviceType::desktop, u"A"_s, u"M"_s, {}, t0 + seconds(i)});
}

} // namespace

class TestStorageProviders final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KvCollection> m_settings;

    // The receive server keeps the repository it was given at start-up while the holder moves on.
    template <class Notifier>
    void olderRepositoryStillNotifies()
    {
        Notifier notifier(*m_settings);
        const auto heldByService = notifier.state(); // a copy taken at start-up
        QSignalSpy changed(&notifier, &Notifier::changed);

        addTo(notifier.state(), 1);
        QCOMPARE(changed.count(), 0); // the refresh comes after the writer's step
        QCOMPARE(notifier.state().records().size(), 1); // but the data is there at once
        QVERIFY(changed.wait(1000));
        QCOMPARE(changed.count(), 1);

        addTo(heldByService, 2);
        QVERIFY(changed.wait(1000));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(notifier.state().records().size(), 2);

        // Writes in one step give one refresh.
        addTo(heldByService, 3);
        addTo(notifier.state(), 4);
        addTo(heldByService, 5);
        QVERIFY(changed.wait(1000));
        QTest::qWait(20);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(notifier.state().records().size(), 5);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(test::scratchRoot() + u"/providers-XXXXXX"_s);
        QVERIFY(m_dir->isValid());
        m_settings = KvCollection::open(m_dir->path(), u"settings"_s);
    }
    void cleanup()
    {
        m_settings.reset();
        m_dir.reset();
    }

    void receivedFiles() { olderRepositoryStillNotifies<ReceivedFilesNotifier>(); }
    void deviceHistory() { olderRepositoryStillNotifies<DeviceHistoryNotifier>(); }

    // A repository that outlives its holder keeps working; its writes reach nobody and harm nothing.
    void repositoryOutlivesHolder()
    {
        std::optional<ReceivedFilesRepository> kept;
        {
            ReceivedFilesNotifier notifier(*m_settings);
            kept = notifier.state();
        }
        addTo(*kept, 1);
        // Records reach the store within the write interval.
        QTRY_COMPARE(ReceivedFilesNotifier(*m_settings).state().count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestStorageProviders)
#include "test_storage_providers.moc"
