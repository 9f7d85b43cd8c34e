#include "core/providers/provider_registry.h"

namespace wispline {

ProviderRegistry::ProviderRegistry(QObject *parent) : QObject(parent) {}
ProviderRegistry::~ProviderRegistry() = default;

} // namespace wispline
