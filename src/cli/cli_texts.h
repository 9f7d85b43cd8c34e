#pragma once

#include <QList>
#include <QString>
#include <utility>

namespace wispline {
class AppLocalizations;
}

namespace wispline::cli {

// The interface texts in the language the app would show: the stored "locale" setting when it
// names one, otherwise Chinese for a Chinese system and English for every other. Read once; the
// store is only looked at, never locked or written, so this works beside a running instance.
const AppLocalizations &texts();

// The text of `key` with each "@name" replaced by its value in one pass, so a value (a peer's
// file name, say) that holds "@something" is never replaced in turn.
QString text(const QString &key, const QList<std::pair<QString, QString>> &params = {});

// The first line of a command's help: its synopsis, starting with "usage:".
QString usageLine(const QString &command);
// A usage error: the problem, the command's synopsis and where to read more, on stderr.
// Returns the exit status of a usage error (2).
int usageError(const QString &command, const QString &problem);

} // namespace wispline::cli
