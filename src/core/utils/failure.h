#pragma once

#include <optional>

#include <QString>

namespace wispline {

// What went wrong, as a value: the front ends choose the words (l10n failure_texts), in the
// user's language; the core never writes prose for a person. `detail` is what only the failing
// party can say (the system's text of a socket error, the name of a file, a peer's own words);
// it is shown after the kind's text, never searched.
enum class FailureKind {
    none,
    // The sender is why a receiving task ended.
    senderCancelled,
    senderStoppedResponding,
    // The receiver is why: it wants a PIN none was given for; it refused the one given every time.
    pinRequired,
    wrongPin,
    // The receiver locked the session out after too many wrong PINs.
    tooManyWrongPins,
    // The receiver's user declined; it refused without saying why; it is busy; it has no room.
    declined,
    refused,
    receiverBusy,
    notEnoughSpace,
    // The receiver could not be reached; the connection broke during an upload (detail: the
    // system's text, or the client's own reason such as a stall).
    unreachable,
    connectionLost,
    // The receiver presented another certificate than the one it announced.
    certificateMismatch,
    // A file went wrong on its way: more bytes than offered, fewer, or not the sender's bytes;
    // the session of an accepted offer ended before its files came.
    fileTooLarge,
    incompleteFile,
    damagedFile,
    sessionExpired,
    // The peer's answer could not be read (detail: what was wrong with it).
    unreadableAnswer,
    // The peer said something this version does not know (detail: its words).
    peerText,
    // This side: the user cancelled; the service stopped; files that could not be read (detail:
    // their names and reasons).
    cancelled,
    serviceStopped,
    notDelivered,
    // The receive server cannot start: no TLS identity (it never serves in plain text); its port
    // cannot be bound (detail: the system's text).
    noTlsIdentity,
    cannotListen,
    // Anything else; the detail is all there is.
    other,
};

struct Failure {
    FailureKind kind = FailureKind::none;
    QString detail;

    bool isNone() const { return kind == FailureKind::none; }
    friend bool operator==(const Failure &, const Failure &) = default;
};

// A peer's refusal or error text (the fixed English of an {"error": ...} body or of an offer's
// rejectReason) read as a kind; a text this version does not know is the peer's own detail.
Failure failureFromPeerText(const QString &text);

// A reason text this side wrote (a task's errorMessage): a known text as its kind, else `other`
// with the text as the detail.
Failure failureFromReason(const QString &reason);

// Why an offer was refused, from the answer's rejectReason: none is a refusal without reason,
// the fixed prefix of an offer that could not be delivered is `unreachable` with the rest as the
// detail, anything else is read as the peer's text.
Failure failureOfOfferRefusal(const std::optional<QString> &rejectReason);

// The reason texts the sender itself writes into a task's errorMessage (fixed by the protocol's
// description of the sender, so logs and older front ends read the same).
namespace failure_reasons {
QString refusedWithoutReason();  // "对方拒绝了传输请求"
QString notDeliveredPrefix();    // "连接失败: "
QString transferCancelled();     // "Transfer cancelled"
QString serviceStopped();        // "Transfer service stopped"
} // namespace failure_reasons

} // namespace wispline
