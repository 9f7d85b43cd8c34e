/*
 * Maps the outcome of one lock try to keep, retry or fail without touching the file: each
 * platform's acquire() loop does the locking and acts on the answer.
 */
#include "core/storage/kv/kv_lock_attempt.h"

using namespace Qt::Literals::StringLiterals;

namespace wispline {

KvLockDecision decideKvLockAttempt(const QString &path, KvLockAttempt result, int attempt, const QString &systemText)
{
    using Step = KvLockDecision::Step;
    switch (result) {
    case KvLockAttempt::held:
        return {Step::keep, {}};
    case KvLockAttempt::busy:
        return {Step::fail,
                u"%1 is locked: the collection is already open elsewhere, in another process or another store."_s.arg(path)};
    case KvLockAttempt::replaced:
        // Tries count from 0, so with a limit of 5 a replaced file is retried after tries 0 to 3
        // and fails on try 4.
        if (attempt + 1 < maxKvLockAttempts)
            return {Step::retry, {}};
        return {Step::fail, u"Cannot lock %1: the file keeps being replaced."_s.arg(path)};
    case KvLockAttempt::openFailed:
        return {Step::fail, u"Cannot open lock file %1: %2"_s.arg(path, systemText)};
    case KvLockAttempt::lockFailed:
        break;
    }
    return {Step::fail, u"Cannot lock %1: %2"_s.arg(path, systemText)};
}

} // namespace wispline
