#include "core/security/secure_key_store.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace wispline::secure_key_store_format {

Items parse(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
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
