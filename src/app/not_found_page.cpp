#include "app/not_found_page.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/router.h"
#include "app/routes.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/title_bar.h"

using namespace Qt::StringLiterals;

namespace wispline {

NotFoundPage::NotFoundPage(PageContext context, QWidget *parent) : Page(context, parent)
{
    setObjectName(u"Page"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_titleBar = new TitleBar(QString(), this);
    connect(m_titleBar, &TitleBar::backRequested, this, [this] { handleBack(); });
    layout->addWidget(m_titleBar);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(32, 24, 32, 32);
    body->setSpacing(12);
    body->addStretch(1);
    m_heading = new QLabel(this);
    m_heading->setObjectName(u"NotFoundHeading"_s);
    m_heading->setAlignment(Qt::AlignCenter);
    m_heading->setWordWrap(true);
    m_heading->setProperty("textStyle", u"headlineMedium"_s);
    body->addWidget(m_heading);
    m_home = new QPushButton(this);
    m_home->setObjectName(u"BackToHomeButton"_s);
    m_home->setFlat(true);
    m_home->setProperty("flat", true);
    connect(m_home, &QPushButton::clicked, this, [this] { router().reset(routes::home); });
    body->addWidget(m_home, 0, Qt::AlignHCenter);
    body->addStretch(2);
    layout->addLayout(body, 1);
    retranslate();
}

void NotFoundPage::retranslate()
{
    const AppLocalizations &t = l10n();
    m_titleBar->setTitle(t.pageNotFound());
    m_titleBar->setBackAccessibleName(t.back());
    m_heading->setText(t.pageNotFound());
    m_home->setText(t.backToHome());
    m_home->setAccessibleName(t.backToHome());
    setAccessibleName(t.pageNotFound());
}

} // namespace wispline
