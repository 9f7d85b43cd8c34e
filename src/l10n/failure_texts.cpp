#include "l10n/failure_texts.h"

#include "core/utils/display_text.h"

namespace wispline {

using namespace Qt::StringLiterals;

QString failureTextKey(FailureKind kind)
{
    switch (kind) {
    case FailureKind::none:
    case FailureKind::other:
        return u"transferFailed"_s;
    case FailureKind::senderCancelled:
        return u"senderCancelled"_s;
    case FailureKind::senderStoppedResponding:
        return u"senderStoppedResponding"_s;
    case FailureKind::pinRequired:
        return u"failurePinRequired"_s;
    case FailureKind::wrongPin:
        return u"pinCodeInvalid"_s;
    case FailureKind::tooManyWrongPins:
        return u"failureTooManyWrongPins"_s;
    case FailureKind::declined:
        return u"failureDeclined"_s;
    case FailureKind::refused:
        return u"failureRefused"_s;
    case FailureKind::receiverBusy:
        return u"failureReceiverBusy"_s;
    case FailureKind::notEnoughSpace:
        return u"failureNotEnoughSpace"_s;
    case FailureKind::unreachable:
        return u"failureUnreachable"_s;
    case FailureKind::connectionLost:
        return u"failureConnectionLost"_s;
    case FailureKind::certificateMismatch:
        return u"failureCertificateMismatch"_s;
    case FailureKind::fileTooLarge:
        return u"failureFileTooLarge"_s;
    case FailureKind::incompleteFile:
        return u"failureIncompleteFile"_s;
    case FailureKind::damagedFile:
        return u"failureDamagedFile"_s;
    case FailureKind::sessionExpired:
        return u"failureSessionExpired"_s;
    case FailureKind::unreadableAnswer:
        return u"failureUnreadableAnswer"_s;
    case FailureKind::peerText:
        return u"failurePeerText"_s;
    case FailureKind::cancelled:
        return u"transferCancelled"_s;
    case FailureKind::serviceStopped:
        return u"failureServiceStopped"_s;
    case FailureKind::notDelivered:
        return u"failureNotDelivered"_s;
    case FailureKind::noTlsIdentity:
        return u"failureNoTlsIdentity"_s;
    case FailureKind::cannotListen:
        return u"failureCannotListen"_s;
    }
    return u"transferFailed"_s;
}

QString failureText(const AppLocalizations &texts, const Failure &failure)
{
    // A reason of no known kind is all there is to say.
    if (failure.kind == FailureKind::other && !failure.detail.isEmpty())
        return oneLineDisplayText(failure.detail);
    const QString words = texts.tr(failureTextKey(failure.kind));
    if (failure.detail.isEmpty())
        return words;
    return words + u": "_s + oneLineDisplayText(failure.detail);
}

QString receivingOffText(const AppLocalizations &texts, const Failure &failure)
{
    const QString hintKey = failure.kind == FailureKind::cannotListen ? QStringLiteral("receivingOffPortHint")
                                                                      : QStringLiteral("receivingOffRestartHint");
    QString reason =
        texts.tr(QStringLiteral("receiveServerUnavailable"), {{QStringLiteral("error"), failureText(texts, failure)}});
    // The advice ends the reason's sentence itself: a detail that ends one already is not ended twice.
    while (reason.endsWith(u'.') || reason.endsWith(u'\u3002'))
        reason.chop(1);
    return texts.tr(QStringLiteral("receivingOffAdvice"),
                    {{QStringLiteral("reason"), reason},
                     {QStringLiteral("hint"), texts.tr(hintKey, {{QStringLiteral("app"), texts.appName()}})}});
}

} // namespace wispline
