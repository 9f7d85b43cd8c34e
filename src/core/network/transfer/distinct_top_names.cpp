#include "core/network/transfer/distinct_top_names.h"

#include <QSet>

namespace wispline {

QStringList distinctTopNames(const QStringList &looseNames, const QStringList &folderNames)
{
    // Names given so far, and every name the user chose (never handed out as a number).
    QSet<QString> given(looseNames.cbegin(), looseNames.cend());
    const QSet<QString> chosen(folderNames.cbegin(), folderNames.cend());
    QStringList names;
    names.reserve(folderNames.size());
    for (const QString &name : folderNames) {
        QString travels = name;
        for (int n = 2; given.contains(travels) || (travels != name && chosen.contains(travels)); ++n)
            travels = QStringLiteral("%1 (%2)").arg(name).arg(n);
        given.insert(travels);
        names.append(travels);
    }
    return names;
}

QString withTopFolder(const QString &relativePath, const QString &top)
{
    const qsizetype slash = relativePath.indexOf(QLatin1Char('/'));
    return slash < 0 ? top : top + relativePath.mid(slash);
}

} // namespace wispline
