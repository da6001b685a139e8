/*
 * Compares each reported device list with the stored one by id alone, so a device that keeps its
 * id but changes its name or type causes no signal.
 */
#include "domain/playback/audio_session.h"

namespace {
bool hasId(const QList<AudioDevice> &list, const QString &id)
{
    for (const AudioDevice &d : list)
        if (d.id == id)
            return true;
    return false;
}
} // namespace

void AudioSession::reportDevices(const QList<AudioDevice> &now, const QString &inUseBefore)
{
    const QList<AudioDevice> before = m_last;
    const bool first = !m_known;
    // Stored before any signal goes out, so a slot that calls lastDevices() already sees the new
    // list.
    m_last = now;
    m_known = true;
    if (first)
        return; // the first list is the starting point, not a change
    AudioDevicesChange change;
    for (const AudioDevice &d : now)
        if (!hasId(before, d.id))
            change.added.append(d);
    for (const AudioDevice &d : before)
        if (!hasId(now, d.id))
            change.removed.append(d);
    bool lostInUse = false;
    // The check reads the entry from the old list, since the new one no longer has it.
    for (const AudioDevice &d : change.removed)
        if (d.isOutput && !inUseBefore.isEmpty() && d.id == inUseBefore)
            lostInUse = true;
    if (lostInUse)
        Q_EMIT becomingNoisy();
    if (!change.added.isEmpty() || !change.removed.isEmpty())
        Q_EMIT devicesChanged(change);
}
