#include "features/file_picker/receiver_answer_bound.h"

#include "core/utils/display_text.h"
#include "l10n/app_localizations.h"

namespace wispline {

ReceiverAnswerBound::ReceiverAnswerBound(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ReceiverAnswerBound::expired);
}

void ReceiverAnswerBound::start()
{
    if (m_timer.isActive())
        return;
    m_timer.setInterval(m_timeout);
    m_timer.start();
}

QString ReceiverAnswerBound::expiredText(const AppLocalizations &texts, const QString &deviceAlias) const
{
    const auto minutes = std::max<qint64>(1, (m_timeout.count() + 59'999) / 60'000);
    return texts.tr(QStringLiteral("receiverDidNotAnswer"),
                    {{QStringLiteral("device"), oneLineDisplayText(deviceAlias)},
                     {QStringLiteral("minutes"), QString::number(minutes)}});
}

} // namespace wispline
