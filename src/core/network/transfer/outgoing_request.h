#pragma once

#include <QObject>
#include <QString>

namespace wispline {

// A request to a peer that is in flight and can be cut short (cancelling a task, stopping the
// service); whatever waits on it then sees `reason` as the failure.
class OutgoingRequest : public QObject {
public:
    using QObject::QObject;
    virtual void abort(const QString &reason) = 0;
};

} // namespace wispline
