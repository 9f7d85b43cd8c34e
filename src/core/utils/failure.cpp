#include "core/utils/failure.h"

#include <array>
#include <utility>

namespace wispline {

using namespace Qt::StringLiterals;

namespace failure_reasons {
QString refusedWithoutReason() { return u"对方拒绝了传输请求"_s; }
QString notDeliveredPrefix() { return u"连接失败: "_s; }
QString transferCancelled() { return u"Transfer cancelled"_s; }
QString serviceStopped() { return u"Transfer service stopped"_s; }
} // namespace failure_reasons

namespace {
std::optional<FailureKind> knownKind(const QString &text)
{
    // The receiver's fixed texts (docs/protocol.md), and the sender's own waits that end in one.
    static const std::array<std::pair<QString, FailureKind>, 18> known{{
        {u"User declined"_s, FailureKind::declined},
        {u"Receiver busy"_s, FailureKind::receiverBusy},
        {u"Rate limit exceeded"_s, FailureKind::receiverBusy},
        {u"Too many pending offers"_s, FailureKind::receiverBusy},
        {u"Too many transfers from this address"_s, FailureKind::receiverBusy},
        {u"Not enough free space"_s, FailureKind::notEnoughSpace},
        {u"Disk full: not enough space to save the files"_s, FailureKind::notEnoughSpace},
        {u"File too large"_s, FailureKind::fileTooLarge},
        {u"Incomplete file"_s, FailureKind::incompleteFile},
        {u"The file arrived damaged"_s, FailureKind::damagedFile},
        {u"Upload session expired"_s, FailureKind::sessionExpired},
        {u"The sender stopped responding"_s, FailureKind::senderStoppedResponding},
        {u"Transfer failed"_s, FailureKind::other},
        {u"PIN required or incorrect"_s, FailureKind::wrongPin},
        {u"Too many wrong PINs"_s, FailureKind::tooManyWrongPins},
        {u"The sender cancelled"_s, FailureKind::senderCancelled},
        {u"Transfer cancelled"_s, FailureKind::cancelled},
        {u"Transfer service stopped"_s, FailureKind::serviceStopped},
    }};
    for (const auto &[words, kind] : known) {
        if (text == words)
            return kind;
    }
    // Given up waiting out a busy receiver: "The receiver is busy (<its text>); try again later".
    if (text.startsWith(u"The receiver is busy ("_s))
        return FailureKind::receiverBusy;
    return std::nullopt;
}
} // namespace

Failure failureFromPeerText(const QString &text)
{
    if (text.isEmpty())
        return {FailureKind::refused, {}};
    if (const auto kind = knownKind(text))
        return {*kind, {}};
    return {FailureKind::peerText, text};
}

Failure failureFromReason(const QString &reason)
{
    if (const auto kind = knownKind(reason))
        return {*kind, {}};
    return {FailureKind::other, reason};
}

Failure failureOfOfferRefusal(const std::optional<QString> &rejectReason)
{
    if (!rejectReason || *rejectReason == failure_reasons::refusedWithoutReason())
        return {FailureKind::refused, {}};
    const QString prefix = failure_reasons::notDeliveredPrefix();
    if (rejectReason->startsWith(prefix))
        return {FailureKind::unreachable, rejectReason->mid(prefix.size())};
    return failureFromPeerText(*rejectReason);
}

} // namespace wispline
