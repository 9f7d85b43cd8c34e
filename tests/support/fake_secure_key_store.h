#pragma once

#include <memory>

#include <QHash>

#include "core/security/secure_key_store.h"

namespace wispline::test {

// A secure key store in memory whose reads and writes can be told to fail. The items are
// shared, so a test can keep a handle while the store itself is owned by the code under test.
class FakeSecureKeyStore final : public SecureKeyStore {
public:
    struct State {
        QHash<QString, QString> items;
        bool failReads = false;
        bool failWrites = false;
        int writes = 0;
    };

    explicit FakeSecureKeyStore(std::shared_ptr<State> state = std::make_shared<State>()) : m_state(std::move(state)) {}

    std::optional<QString> read(const QString &name) override
    {
        if (m_state->failReads)
            throw SecureKeyStoreError("fake store: read refused");
        const auto it = m_state->items.constFind(name);
        if (it == m_state->items.constEnd())
            return std::nullopt;
        return it.value();
    }

    void write(const QString &name, const QString &text) override
    {
        if (m_state->failWrites)
            throw SecureKeyStoreError("fake store: write refused");
        ++m_state->writes;
        m_state->items.insert(name, text);
    }

    const std::shared_ptr<State> &state() const { return m_state; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace wispline::test
