#pragma once

#include <memory>

#include <QObject>

#include "core/storage/device_history.h"
#include "core/storage/received_files_repository.h"

namespace wispline {

class KvCollection;

// Base of the state holders of the stored lists: owns the list's shared change signal. A write
// through any repository object carrying that signal (the current state, an older copy that a
// service kept, ...) schedules one refresh for the next turn of the event loop; the refresh
// replaces the state and emits changed(), and observers re-read. Several writes in one step
// give one refresh.
class StoredListNotifier : public QObject {
    Q_OBJECT
public:
    explicit StoredListNotifier(QObject *parent = nullptr);

Q_SIGNALS:
    void changed();

protected:
    std::shared_ptr<StoredListChanges> listChanges() const { return m_changes; }
    // Builds the new state over the same collection and signal.
    virtual void rebuild() = 0;

private:
    void scheduleRefresh();

    std::shared_ptr<StoredListChanges> m_changes;
    bool m_refreshPending = false;
};

// The state holder of the recent devices.
class DeviceHistoryNotifier final : public StoredListNotifier {
public:
    // `settings` must be the open "settings" collection, which outlives this object.
    explicit DeviceHistoryNotifier(KvCollection &settings, QObject *parent = nullptr);
    const DeviceHistoryRepository &state() const { return m_state; }

private:
    void rebuild() override;

    KvCollection &m_settings;
    DeviceHistoryRepository m_state;
};

// The state holder of the received files.
class ReceivedFilesNotifier final : public StoredListNotifier {
public:
    // `settings` must be the open "settings" collection, which outlives this object.
    explicit ReceivedFilesNotifier(KvCollection &settings, QObject *parent = nullptr);
    const ReceivedFilesRepository &state() const { return m_state; }

private:
    void rebuild() override;

    KvCollection &m_settings;
    ReceivedFilesRepository m_state;
};

} // namespace wispline
