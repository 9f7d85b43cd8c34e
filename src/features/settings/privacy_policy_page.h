#pragma once

#include <qcoro/qcorotask.h>

#include "app/page.h"

class QLabel;

namespace wispline {


// The page at "/privacy-policy": the policy itself is a web page, opened in the system's browser
// once each time this page is created; the page says so and offers the way back.
class PrivacyPolicyPage final : public Page {
    Q_OBJECT
public:
    // The app has no other way of showing the policy.
    static constexpr bool _useSystemBrowser = true;

    PrivacyPolicyPage(PageContext context, QWidget *parent);

    void retranslate() override;

private:
    QCoro::Task<> _openInSystemBrowser();

    QLabel *m_hint;
};

} // namespace wispline
