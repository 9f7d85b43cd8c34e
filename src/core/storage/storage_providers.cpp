/*
 * Turns writes to the stored lists into one delayed refresh, in which the subclass replaces its
 * repository and observers are then told to read again.
 */
#include "core/storage/storage_providers.h"

#include <QTimer>

namespace wispline {

StoredListNotifier::StoredListNotifier(QObject *parent)
    : QObject(parent), m_changes(std::make_shared<StoredListChanges>())
{
    connect(m_changes.get(), &StoredListChanges::changed, this, &StoredListNotifier::scheduleRefresh);
}

void StoredListNotifier::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // Later, not inside the writer's call: the writer may itself be an observer mid-update.
    QTimer::singleShot(0, this, [this] {
        // Cleared before rebuild() and the signal, so that an observer writing to the list in
        // response schedules another refresh instead of having its change skipped.
        m_refreshPending = false;
        rebuild();
        Q_EMIT changed();
    });
}

// The base class is constructed first, so listChanges() already has the signal that m_state is to
// share.
DeviceHistoryNotifier::DeviceHistoryNotifier(KvCollection &settings, QObject *parent)
    : StoredListNotifier(parent), m_settings(settings), m_state(settings, listChanges())
{
}

void DeviceHistoryNotifier::rebuild() { m_state = DeviceHistoryRepository(m_settings, listChanges()); }

ReceivedFilesNotifier::ReceivedFilesNotifier(KvCollection &settings, QObject *parent)
    : StoredListNotifier(parent), m_settings(settings), m_state(settings, listChanges())
{
}

void ReceivedFilesNotifier::rebuild() { m_state = ReceivedFilesRepository(m_settings, listChanges()); }

} // namespace wispline
