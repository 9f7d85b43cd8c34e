/*
 * Turns text keys into the command line's messages in the user's language. The first lookup
 * settles the language and builds one table, which later lookups share. Usage lines are cut from
 * the help texts, and usage errors are built from those lines.
 */
#include "cli/cli_texts.h"

#include <QRegularExpression>

#include "cli/cli_node.h"
#include "core/providers/startup_sequence.h"
#include "core/storage/kv/kv_collection.h"
#include "core/storage/settings_repository.h"
#include "l10n/app_localizations.h"

using namespace Qt::StringLiterals;

namespace wispline::cli {

namespace {

QString storedLocale()
{
    try {
        const auto settings = KvCollection::openReadOnly(StartupSequence::storeDirectory(QString()),
                                                         SettingsRepository::collectionName());
        return SettingsRepository(*settings).localeStr();
    } catch (const std::exception &) {
        return u"system"_s; // unreadable store: the command itself will say why
    }
}

QString helpKey(const QString &command)
{
    // "send" gives "cliHelpSend"; an empty command gives plain "cliHelp", as there is no first
    // letter to raise.
    QString key = command;
    if (!key.isEmpty())
        key[0] = key[0].toUpper();
    return u"cliHelp"_s + key;
}

} // namespace

const AppLocalizations &texts()
{
    static const AppLocalizations localizations(
        resolveLocale(storedLocale(), SystemLanguageReader::system().languageSubtag()));
    return localizations;
}

QString text(const QString &key, const QList<std::pair<QString, QString>> &params)
{
    const QString pattern = texts().tr(key);
    // Names are ASCII letters only, so "@count2" is the parameter "count" followed by a literal 2.
    static const QRegularExpression placeholder(u"@([A-Za-z]+)"_s);
    QString out;
    qsizetype at = 0;
    for (auto it = placeholder.globalMatch(pattern); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(pattern).mid(at, m.capturedStart() - at);
        const QString name = m.captured(1);
        const auto value = std::find_if(params.cbegin(), params.cend(), [&](const auto &p) { return p.first == name; });
        // A name missing from params stays as written: "@count to @device" with only count=3 gives
        // "3 to @device".
        out += value != params.cend() ? value->second : m.captured(0);
        at = m.capturedEnd();
    }
    out += QStringView(pattern).mid(at);
    return out;
}

QString usageLine(const QString &command)
{
    return text(helpKey(command)).section(u'\n', 0, 0);
}

int usageError(const QString &command, const QString &problem)
{
    printErr(u"wispline-cli: "_s + problem);
    // Without a command, list all four synopses and leave out the hint, which needs a command
    // name.
    if (command.isEmpty()) {
        for (const QString &c : {u"identity"_s, u"receive"_s, u"send"_s, u"devices"_s})
            printErr(usageLine(c));
    } else {
        printErr(usageLine(command));
        printErr(text(u"cliTryHelp"_s, {{u"command"_s, command}}));
    }
    return 2;
}

} // namespace wispline::cli
