#pragma once
#include "domain/local/local_media_item.h"
#include "domain/playback/play_order.h"

#include <QList>
#include <QString>

#include <optional>

// The local play queue: its entries, the index of the current one and the
// order they play in (shuffle, repeat, next and previous by the local
// player's rules). Edits keep the index on the entry it stood on and the
// shuffle order in step with the entries. The index is 0 while the queue is
// empty; setIndex takes any value and clampIndex brings it into the queue.
class LocalPlayQueue {
public:
    // What a removal came to.
    enum class Removal {
        none,    // no such entry
        other,   // an entry other than the current one
        current, // the current entry; the index stays at its place
        last,    // the last entry: the queue is empty
    };

    const QList<LocalMediaItem> &items() const { return m_items; }
    int size() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const LocalMediaItem &at(int i) const { return m_items.at(i); }
    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    void clampIndex();
    // The index lies inside the queue and its entry has this path.
    bool currentIs(const QString &path) const;

    PlayOrder &order() { return m_order; }
    const PlayOrder &order() const { return m_order; }

    // The entries become `items`, the index `start` clamped into them.
    void replace(QList<LocalMediaItem> items, int start);
    // True when the queue was empty before.
    bool append(const QList<LocalMediaItem> &items);
    Removal remove(int index);
    // Moves entry `from` before entry `to` (counted before its removal);
    // false when there is no entry `from`. The index follows the first
    // entry with `followPath`, or the moved positions when there is none.
    bool move(int from, int to, const std::optional<QString> &followPath);
    void clear();
    // The entry at the index, when it has the same path, becomes `item`.
    void updateCurrent(const LocalMediaItem &item);

    void setShuffle(bool on);
    // The shuffle order for the engine's playlist, rebuilt when out of step
    // with the entries; empty while playing in queue order.
    QList<int> engineOrder();

    // Moving entry `from` before entry `to` in a queue of `n`: where it lands.
    static int moveTarget(int from, int to, int n);
    // The index after a move from `from` to `target`, by position alone.
    static int indexAfterMove(int index, int from, int target);

private:
    void refreshOrder() { m_order.refresh(size(), m_index); }

    QList<LocalMediaItem> m_items;
    int m_index = 0;
    PlayOrder m_order{PlayOrder::Rules::local()};
};
