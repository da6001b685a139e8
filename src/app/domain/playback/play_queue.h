#pragma once
#include "domain/models/track.h"
#include "domain/playback/play_order.h"

#include <QList>
#include <QString>

#include <optional>

// The cloud player's play queue: its tracks in queue order, the current
// index, its label (the pseudo channel's name) and the order it is played in.
// Every change keeps the shuffle order in step while shuffle is on.
class PlayQueue {
public:
    // Where a removed entry stood.
    enum class Removal {
        none,          // not an index of the queue: nothing changed
        emptied,       // it was the last entry left
        beforeCurrent, // the current index moved down by one
        current,       // the current entry itself; the index stays (clamped)
        afterCurrent,
    };

    // The last change of the entries, so that a view can follow the queue
    // without comparing it with a copy: `revision` counts every change of the
    // entries (not of the current index); a view that has seen revision r - 1
    // applies `lastChange` and is in step again, else it reads the queue anew.
    struct Change {
        enum class Kind {
            none,
            replaced, // a new list
            inserted, // `count` entries from `first`
            removed,  // the entry at `first`
            moved,    // the entry at `first` now stands at `to` (counted after its removal)
        };
        Kind kind = Kind::none;
        int first = 0;
        int count = 0;
        int to = 0;
    };

    explicit PlayQueue(PlayOrder::Rules rules = PlayOrder::Rules::cloud()) : m_order(rules) {}

    const QList<Track> &tracks() const { return m_tracks; }
    bool isEmpty() const { return m_tracks.isEmpty(); }
    int size() const { return int(m_tracks.size()); }
    const Track &at(int index) const { return m_tracks.at(index); }
    const Track &current() const { return m_tracks.at(m_current); }
    int currentIndex() const { return m_current; }
    const QString &label() const { return m_label; }
    quint64 revision() const { return m_revision; }
    const Change &lastChange() const { return m_lastChange; }

    PlayOrder &order() { return m_order; }
    const PlayOrder &order() const { return m_order; }

    // A new queue playing from `startIndex` (clamped into it). An empty list
    // changes nothing.
    void replace(QList<Track> tracks, int startIndex, QString label);
    // The current index, clamped into the queue; returns it.
    int setCurrent(int index);
    // Inserts after the current entry. With an empty queue while `playing`
    // plays (a channel), the queue becomes that track followed by these.
    void insertAfterCurrent(const QList<Track> &tracks, const std::optional<Track> &playing);
    Removal remove(int index);
    // Moves an entry; `to` counts after the removal and is clamped. The
    // current index follows the track with `playingId`. False (and nothing
    // changed) when `from` is not an index; true with an empty queue.
    bool reorder(int from, int to, std::optional<qint64> playingId);

    void setShuffle(bool on) { m_order.setShuffle(on, size(), m_current); }
    void rebuildOrder() { m_order.rebuild(size(), m_current); }

    std::optional<int> nextIndex(bool wrap) { return m_order.nextIndex(size(), m_current, wrap); }
    std::optional<int> previousIndex() const { return m_order.previousIndex(size(), m_current); }
    PlayOrder::Step step(PlayOrder::Action action, qint64 positionMs = 0) { return m_order.step(action, size(), m_current, positionMs); }

    // The ids of the current entry and up to `ahead` entries after it, in
    // queue order.
    QList<qint64> idsFromCurrent(int ahead) const;

private:
    void changed(Change change);

    QList<Track> m_tracks;
    quint64 m_revision = 0;
    Change m_lastChange;
    int m_current = 0;
    QString m_label = QStringLiteral("Queue");
    PlayOrder m_order;
};
