/*
 * Keeps the entries, the current index and the play order of a queue consistent with each other.
 * An edit changes the entries, records itself through changed() and brings m_order in line with
 * the new size and current index, which must both be final by then. setCurrent moves the index
 * alone and leaves the revision as it is.
 */
#include "domain/playback/play_queue.h"

#include <algorithm>

void PlayQueue::replace(QList<Track> tracks, int startIndex, QString label)
{
    // This also keeps the clamp below valid: with no entries its upper bound would be -1, under
    // its lower bound.
    if (tracks.isEmpty())
        return;
    m_tracks = std::move(tracks);
    m_current = std::clamp(startIndex, 0, size() - 1);
    m_order.refresh(size(), m_current);
    m_label = std::move(label);
    changed({Change::Kind::replaced, 0, size(), 0});
}

void PlayQueue::changed(Change change)
{
    ++m_revision;
    m_lastChange = change;
}

int PlayQueue::setCurrent(int index)
{
    m_current = m_tracks.isEmpty() ? 0 : std::clamp(index, 0, size() - 1);
    return m_current;
}

void PlayQueue::insertAfterCurrent(const QList<Track> &tracks, const std::optional<Track> &playing)
{
    if (tracks.isEmpty())
        return;
    if (!m_tracks.isEmpty() || !playing) {
        // In an empty queue the current index is 0, so the 1 computed here is clamped to 0 and the
        // tracks start the queue.
        const int first = std::clamp(m_current + 1, 0, size());
        int at = first;
        for (const Track &t : tracks)
            m_tracks.insert(at++, t);
        changed({Change::Kind::inserted, first, int(tracks.size()), 0});
    } else {
        m_tracks = QList<Track>{*playing} + tracks;
        m_current = 0;
        changed({Change::Kind::replaced, 0, size(), 0});
    }
    m_order.refresh(size(), m_current);
}

PlayQueue::Removal PlayQueue::remove(int index)
{
    if (index < 0 || index >= size())
        return Removal::none;
    const int old = m_current;
    m_tracks.removeAt(index);
    changed({Change::Kind::removed, index, 1, 0});
    if (m_tracks.isEmpty()) {
        m_current = 0;
        m_order.clearOrder();
        return Removal::emptied;
    }
    // With four entries and current index 3, removing entry 1 gives index 2, still the same track.
    // Removing entry 3 also gives 2, now the new last entry.
    Removal removal = Removal::afterCurrent;
    if (index < old) {
        m_current = old - 1;
        removal = Removal::beforeCurrent;
    } else if (index == old) {
        m_current = std::clamp(old, 0, size() - 1);
        removal = Removal::current;
    }
    m_order.refresh(size(), m_current);
    return removal;
}

bool PlayQueue::reorder(int from, int to, std::optional<qint64> playingId)
{
    if (m_tracks.isEmpty())
        return true;
    if (from < 0 || from >= size())
        return false;
    const Track moved = m_tracks.takeAt(from);
    // The moved entry is already out, so size() itself is a valid target: with four entries at
    // first, a `to` of 9 becomes 3, the end.
    const int at = std::clamp(to, 0, size());
    m_tracks.insert(at, moved);
    changed({Change::Kind::moved, from, 1, at});
    if (playingId) {
        for (int i = 0; i < size(); ++i) {
            if (m_tracks.at(i).id == *playingId) {
                m_current = i;
                break;
            }
        }
    }
    m_order.refresh(size(), m_current);
    return true;
}

QList<qint64> PlayQueue::idsFromCurrent(int ahead) const
{
    QList<qint64> ids;
    if (m_tracks.isEmpty())
        return ids;
    const int from = std::clamp(m_current, 0, size() - 1);
    // With five entries, current index 3 and `ahead` 4, this yields the ids at 3 and 4.
    for (int i = from; i < size() && i <= from + ahead; ++i)
        ids.append(m_tracks.at(i).id);
    return ids;
}
