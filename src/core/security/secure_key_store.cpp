/*
 * Implements named lookup and update on top of a platform store that can only load or save the
 * whole set of items, and converts that set to and from JSON. A write is a load, a change in
 * memory and a save, with no lock around them here. Reading lets a load failure reach the caller,
 * while writing logs it and goes on.
 */
#include "core/security/secure_key_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcKeyStore, "wispline.security")

namespace wispline {

std::optional<QString> ItemsFileKeyStore::read(const QString &name)
{
    const QHash<QString, QString> items = load();
    const auto it = items.constFind(name);
    if (it == items.constEnd())
        return std::nullopt;
    return it.value();
}

void ItemsFileKeyStore::write(const QString &name, const QString &text)
{
    // Stays empty when load() throws, so the save below then holds just the new item.
    QHash<QString, QString> items;
    try {
        items = load();
    } catch (const SecureKeyStoreError &e) {
        // What cannot be read is lost already; start a fresh object rather than never being
        // able to store anything again.
        qCWarning(lcKeyStore) << "replacing unreadable secure key store:" << e.what();
    }
    items.insert(name, text);
    save(items);
}

} // namespace wispline

namespace wispline::secure_key_store_format {

Items parse(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Empty input is a parse error too, so an empty file differs from a missing one.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw SecureKeyStoreError("secure key store content is not a JSON object");
    Items items;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            throw SecureKeyStoreError("secure key store item is not a text");
        items.insert(it.key(), it.value().toString());
    }
    return items;
}

QByteArray serialize(const Items &items)
{
    QJsonObject object;
    for (auto it = items.begin(); it != items.end(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace wispline::secure_key_store_format
