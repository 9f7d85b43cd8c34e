#pragma once

#include <memory>

#include <QObject>

namespace wispline {

// The one registry of long-lived services and state holders. Owned by main() (or a test).
// Each accessor creates its object on first call and keeps it for the registry's life, so the
// order of creation is the order in which start-up first reads the entries.
class ProviderRegistry final : public QObject {
    Q_OBJECT
public:
    explicit ProviderRegistry(QObject *parent = nullptr);
    ~ProviderRegistry() override;
};

} // namespace wispline
