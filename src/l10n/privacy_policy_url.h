#pragma once

#include <QString>

namespace wispline {

// Address of the privacy policy web page. Its host is chosen by whoever deploys the app
// (compile definition WISPLINE_PRIVACY_POLICY_HOST); the failure text of the privacy page names it.
QString privacyPolicyUrl();

} // namespace wispline
