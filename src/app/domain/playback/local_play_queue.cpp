/*
 * Holds the entries and the current index and changes them together. Each edit of the list ends by
 * passing the new size and index to the play order, so the index has to be settled before that
 * refresh. Moves are worked out by two position helpers that touch no state.
 */
#include "domain/playback/local_play_queue.h"

#include <algorithm>

// An empty queue is handled apart because std::clamp is undefined when the upper bound, here -1,
// lies below the lower.
void LocalPlayQueue::clampIndex() { m_index = isEmpty() ? 0 : std::clamp(m_index, 0, size() - 1); }

bool LocalPlayQueue::currentIs(const QString &path) const
{
    return m_index >= 0 && m_index < size() && m_items.at(m_index).path == path;
}

void LocalPlayQueue::replace(QList<LocalMediaItem> items, int start)
{
    m_items = std::move(items);
    m_index = start;
    clampIndex();
    refreshOrder();
}

bool LocalPlayQueue::append(const QList<LocalMediaItem> &items)
{
    const bool wasEmpty = isEmpty();
    m_items.append(items);
    refreshOrder();
    return wasEmpty;
}

LocalPlayQueue::Removal LocalPlayQueue::remove(int index)
{
    if (index < 0 || index >= size())
        return Removal::none;
    const int old = m_index;
    m_items.removeAt(index);
    if (isEmpty()) {
        m_index = 0;
        refreshOrder();
        return Removal::last;
    }
    // Entries behind the removed one slide down: with the index at 3, removing 1 makes it 2.
    // Removing 3 itself keeps 3 for the successor, or gives 2 when it was the last of four.
    if (index < old)
        m_index = old - 1;
    else if (index == old)
        m_index = std::min(old, size() - 1);
    refreshOrder();
    return index == old ? Removal::current : Removal::other;
}

bool LocalPlayQueue::move(int from, int to, const std::optional<QString> &followPath)
{
    const int n = size();
    if (from < 0 || from >= n)
        return false;
    const int target = moveTarget(from, to, n);
    m_items.move(from, target);
    if (followPath) {
        for (int i = 0; i < n; ++i) {
            if (m_items.at(i).path == *followPath) {
                m_index = i;
                break;
            }
        }
    } else {
        m_index = indexAfterMove(m_index, from, target);
    }
    refreshOrder();
    return true;
}

void LocalPlayQueue::clear()
{
    m_items.clear();
    m_index = 0;
    refreshOrder();
}

void LocalPlayQueue::updateCurrent(const LocalMediaItem &item)
{
    if (currentIs(item.path))
        m_items[m_index] = item;
}

void LocalPlayQueue::setShuffle(bool on) { m_order.setShuffle(on, size(), m_index); }

QList<int> LocalPlayQueue::engineOrder()
{
    if (!m_order.shuffleOn())
        return {};
    // Only the lengths are compared; an order of matching length is returned as it stands.
    if (m_order.shuffleOrder().size() != size())
        m_order.rebuild(size(), m_index);
    return m_order.shuffleOrder();
}

// Needs n of at least 1. Moving 1 before 3 lands at 2, since taking the entry out shifts the rest
// down; moving 3 before 1 lands at 1.
int LocalPlayQueue::moveTarget(int from, int to, int n) { return std::clamp(from < to ? to - 1 : to, 0, n - 1); }

int LocalPlayQueue::indexAfterMove(int index, int from, int target)
{
    if (from == index)
        return target;
    // The entry passed from the front to the back of the index: at index 2, a move from 0 to 3
    // gives 1, and one from 4 to 1 gives 3.
    if (from < index && target >= index)
        return index - 1;
    if (from > index && target <= index)
        return index + 1;
    return index;
}
