#pragma once

#include <QString>

namespace wispline {

// Address of the privacy policy web page: the deployment setting [privacyPolicy] url
// (DeploymentConfig), an https URL, or empty when none is configured. The failure text of the
// privacy page ends with it.
QString privacyPolicyUrl();

} // namespace wispline
