#pragma once

#include <memory>
#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QHash>
#include <QString>

namespace wispline {

// Any failure of the operating system's secure store (unreadable, undecryptable, unwritable).
class SecureKeyStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keeps texts under names for the current user across runs. Every item lives in one JSON
// object; how that object is protected depends on the platform (see the _win/_unix files).
class SecureKeyStore {
public:
    virtual ~SecureKeyStore() = default;

    // The text stored under name, or nullopt when there is none. Throws SecureKeyStoreError.
    virtual std::optional<QString> read(const QString &name) = 0;
    // Stores text under name, replacing an earlier one, durably. Throws SecureKeyStoreError.
    virtual void write(const QString &name, const QString &text) = 0;
};

// The shared part of the platform stores: all items in one object that the platform keeps in a
// file of its own making. Reading looks the item up; writing reads the whole object, changes the
// item and saves the whole object back.
class ItemsFileKeyStore : public SecureKeyStore {
public:
    std::optional<QString> read(const QString &name) final;
    void write(const QString &name, const QString &text) final;

protected:
    // The stored object; empty when there is none yet. Throws SecureKeyStoreError.
    virtual QHash<QString, QString> load() const = 0;
    // Replaces the stored object durably. Throws SecureKeyStoreError.
    virtual void save(const QHash<QString, QString> &items) const = 0;
};

// The platform's store, kept in one file. An empty path means the default place for this
// user (secureKeyStoreDefaultPath), which follows HOME / the user profile.
std::unique_ptr<SecureKeyStore> makePlatformSecureKeyStore(const QString &filePath = {});
QString secureKeyStoreDefaultPath();

// The container name under which the store keeps this program's items.
inline QString secureKeyStoreContainerName()
{
    return QStringLiteral("wispline_tls");
}

// The stored form shared by the platform stores: one UTF-8 JSON object of name -> text.
namespace secure_key_store_format {
using Items = QHash<QString, QString>;
// Throws SecureKeyStoreError unless bytes are a JSON object whose members are all texts.
Items parse(const QByteArray &bytes);
QByteArray serialize(const Items &items);
} // namespace secure_key_store_format

} // namespace wispline
