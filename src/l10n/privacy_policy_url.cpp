/*
 * Reads the address afresh from the process-wide deployment configuration on each call.
 */
#include "l10n/privacy_policy_url.h"

#include "core/config/deployment_config.h"

namespace wispline {

QString privacyPolicyUrl()
{
    return DeploymentConfig::process().privacyPolicyUrl;
}

} // namespace wispline
