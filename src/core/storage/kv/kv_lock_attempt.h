#pragma once

#include <QString>

namespace wispline {

// What one try at taking a collection's lock file found; each platform's KvLockFile reports it.
enum class KvLockAttempt {
    held,       // the file under the name is open and locked by this try
    busy,       // another holder has the lock
    replaced,   // the locked file no longer has the name (its holder deleted it meanwhile)
    openFailed, // the file could not be created or opened
    lockFailed, // opened, but locking failed for another reason than a holder
};

// Tries before a lock file that keeps being replaced is given up on.
constexpr int maxKvLockAttempts = 5;

// What to do after a try: keep the lock, try again, or give up with `error`.
struct KvLockDecision {
    enum class Step { keep, retry, fail };
    Step step = Step::fail;
    QString error;
};

// The part of the lock protocol both platforms share. `attempt` counts from 0; `systemText` is
// the operating system's text for the failure (openFailed, lockFailed).
KvLockDecision decideKvLockAttempt(const QString &path, KvLockAttempt result, int attempt,
                                   const QString &systemText = {});

} // namespace wispline
