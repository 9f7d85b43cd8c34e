#include "l10n/privacy_policy_url.h"

#ifndef WISPLINE_PRIVACY_POLICY_HOST
// A reserved name that never reaches a stranger's server; a deployment replaces it.
#define WISPLINE_PRIVACY_POLICY_HOST "wispline.example"
#endif

namespace wispline {

QString privacyPolicyUrl()
{
    return QStringLiteral("https://" WISPLINE_PRIVACY_POLICY_HOST "/privacypolicy.html");
}

} // namespace wispline
