// The names selected folders travel under: two folders of one name, or a folder named like a loose
// file, must reach the receiver as different top folders.
#include <QTest>

#include "core/network/transfer/distinct_top_names.h"

using namespace wispline;
using namespace Qt::StringLiterals;

class TestDistinctTopNames final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void names_data()
    {
        QTest::addColumn<QStringList>("loose");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("travel");
        QTest::newRow("all different") << QStringList{u"a.txt"_s} << QStringList{u"Photos"_s, u"Music"_s}
                                       << QStringList{u"Photos"_s, u"Music"_s};
        QTest::newRow("three of one name") << QStringList() << QStringList{u"Photos"_s, u"Photos"_s, u"Photos"_s}
                                           << QStringList{u"Photos"_s, u"Photos (2)"_s, u"Photos (3)"_s};
        QTest::newRow("a loose file of the name")
            << QStringList{u"Photos"_s} << QStringList{u"Photos"_s} << QStringList{u"Photos (2)"_s};
        // A number the user's own folder has is skipped, wherever that folder is in the list.
        QTest::newRow("the number taken by a later folder")
            << QStringList() << QStringList{u"Photos"_s, u"Photos"_s, u"Photos (2)"_s}
            << QStringList{u"Photos"_s, u"Photos (3)"_s, u"Photos (2)"_s};
        QTest::newRow("the number taken by a loose file")
            << QStringList{u"Photos (2)"_s} << QStringList{u"Photos"_s, u"Photos"_s}
            << QStringList{u"Photos"_s, u"Photos (3)"_s};
        // Names differing in case are different folders on the receiver already.
        QTest::newRow("case apart") << QStringList() << QStringList{u"photos"_s, u"Photos"_s}
                                    << QStringList{u"photos"_s, u"Photos"_s};
    }
    void names()
    {
        QFETCH(QStringList, loose);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, travel);
        QCOMPARE(distinctTopNames(loose, folders), travel);
    }

    void topReplaced()
    {
        QCOMPARE(withTopFolder(u"Photos/day1/a.jpg"_s, u"Photos (2)"_s), u"Photos (2)/day1/a.jpg"_s);
        QCOMPARE(withTopFolder(u"Photos"_s, u"Photos (2)"_s), u"Photos (2)"_s);
    }
};

QTEST_GUILESS_MAIN(TestDistinctTopNames)
#include "test_distinct_top_names.moc"
