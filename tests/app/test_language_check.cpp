// Every page in both languages, empty and filled, read as a person reads it: in English no text
// shown or spoken holds a Chinese character; in Chinese no English word appears apart from names
// (of devices, files, the app, the other language) and the few terms both languages write alike.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextDocumentFragment>

#include "app/navigation_args.h"
#include "app/routes.h"
#include "shell_fixture.h"

using namespace wispline;
using namespace Qt::StringLiterals;

namespace {

// Words a Chinese text writes in Latin letters too: the app's name, protocols, units, the
// folder names on disk, and the other language's own name.
const QSet<QString> &sharedTerms()
{
    static const QSet<QString> terms{u"Wispline"_s, u"PIN"_s, u"IP"_s, u"IPv4"_s, u"Wi-Fi"_s, u"TCP"_s, u"UDP"_s,
                                     u"B"_s, u"KB"_s, u"MB"_s, u"GB"_s, u"TB"_s, u"PDF"_s, u"English"_s,
                                     u"Downloads"_s, u"Images"_s, u"Videos"_s, u"Audio"_s, u"App"_s, u"Store"_s,
                                     u"s"_s /* B/s */};
    return terms;
}

// Names the test itself put on the pages: a device, its model, files.
const QSet<QString> &names()
{
    static const QSet<QString> n{u"Desk"_s, u"Linux"_s, u"PC"_s, u"report"_s, u"pdf"_s, u"notes"_s, u"txt"_s};
    return n;
}

// What a person sees or hears of one widget.
QStringList textsOf(QWidget *w)
{
    QStringList texts;
    if (auto *label = qobject_cast<QLabel *>(w))
        texts << QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        texts << button->text();
    if (auto *field = qobject_cast<QLineEdit *>(w))
        texts << field->placeholderText();
    texts << w->accessibleName() << w->accessibleDescription() << w->toolTip();
    texts.removeAll(QString());
    return texts;
}

// The offending part of a text, or nothing.
QString offence(const QString &text, bool english)
{
    static const QRegularExpression chinese(u"[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"_s);
    static const QRegularExpression word(u"[A-Za-z][A-Za-z0-9-]*"_s);
    static const QRegularExpression address(u"https?://\\S+"_s);
    if (english) {
        const QRegularExpressionMatch m = chinese.match(text);
        return m.hasMatch() ? m.captured() : QString();
    }
    const QString withoutAddresses = QString(text).remove(address);
    for (auto it = word.globalMatch(withoutAddresses); it.hasNext();) {
        const QString w = it.next().captured();
        // A fingerprint is hexadecimal digits, not a word.
        static const QRegularExpression hex(u"^[0-9A-F]{16,}$"_s);
        if (!sharedTerms().contains(w) && !names().contains(w) && !hex.match(w).hasMatch())
            return w;
    }
    return {};
}

DeviceInfo desk()
{
    DeviceInfo d;
    d.alias = u"Desk"_s;
    d.modelName = u"Linux PC"_s;
    d.deviceType = DeviceType::desktop;
    d.address = u"10.0.0.2"_s;
    d.fingerprint = QString(64, u'B');
    return d.copyWithSeen();
}

FileInfo fileOf(const QString &name, qint64 size)
{
    FileInfo f;
    f.id = name;
    f.fileName = name;
    f.fileSize = size;
    f.fileType = u"application/pdf"_s;
    return f;
}

} // namespace

class TestLanguageCheck final : public QObject, protected test::ShellFixture {
    Q_OBJECT
private:
    // Every text of the window and its open dialogs, each with the widget it came from.
    QStringList offences(bool english)
    {
        QStringList found;
        QList<QWidget *> roots{m_window.get()};
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && top != m_window.get())
                roots << top;
        for (QWidget *root : std::as_const(roots)) {
            for (QWidget *w : root->findChildren<QWidget *>()) {
                if (!w->isVisibleTo(root))
                    continue;
                for (const QString &text : textsOf(w)) {
                    const QString bad = offence(text, english);
                    if (!bad.isEmpty())
                        found << u"%1 in \"%2\" (%3)"_s.arg(bad, text, w->objectName());
                }
            }
        }
        return found;
    }

private Q_SLOTS:
    void init()
    {
        m_makeDiscovery = [] {
            DiscoveryService::Dependencies deps;
            deps.print = [](const QString &) {};
            DiscoveryService::Options options;
            options.multicast = false;
            options.subnetScan = false;
            return std::make_unique<DiscoveryService>(std::move(deps), options);
        };
        setUpShell();
        settings().setDeviceAlias(u"Desk"_s); // a name, not the machine's own
    }
    void cleanup() { tearDownShell(); }

    void everyPageSpeaksOneLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("filled"); // what the page is given to show
        for (const QString &language : {u"en_US"_s, u"zh_CN"_s}) {
            for (const QString &path : routes::all())
                QTest::addRow("%s %s", qPrintable(language), qPrintable(path)) << language << path << QString();
            QTest::addRow("%s devices, one found", qPrintable(language)) << language << routes::devices << u"device"_s;
            QTest::addRow("%s receive, an offer", qPrintable(language)) << language << routes::receive << u"offer"_s;
            QTest::addRow("%s complete, files saved", qPrintable(language)) << language << routes::complete << u"saved"_s;
            QTest::addRow("%s complete, failed", qPrintable(language)) << language << routes::complete << u"failed"_s;
        }
    }
    void everyPageSpeaksOneLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, path);
        QFETCH(QString, filled);
        settings().setLocaleStr(language);
        makeShell();
        if (filled == u"offer") {
            ReceiveRequest request;
            request.sender = desk();
            request.files = {fileOf(u"report.pdf"_s, 700 * 1024), fileOf(u"notes.txt"_s, 1)};
            request.pinRequired = true;
            router().push(path, ReceivePageArgs{request});
        } else if (filled == u"saved" || filled == u"failed") {
            CompletePageArgs args;
            args.success = filled == u"saved";
            args.direction = TransferDirection::receive;
            args.fileCount = 2;
            args.totalSize = u"1.5 MB"_s;
            if (filled == u"saved") {
                args.duration = u"-"_s;
                args.speed = u"-"_s;
                args.savedPaths = {u"/tmp/report.pdf"_s, u"/tmp/notes (1).txt"_s};
                args.savedPath = args.savedPaths.last();
            } else {
                args.errorMessage = u"-"_s;
            }
            router().push(path, args);
        } else if (path != routes::home) {
            router().push(path);
        }
        settle();
        if (filled == u"device")
            Q_EMIT m_registry->discoveryService().devicesChanged({desk()});
        QCoreApplication::processEvents();
        const QStringList found = offences(language == u"en_US");
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }
};

QTEST_MAIN(TestLanguageCheck)
#include "test_language_check.moc"
