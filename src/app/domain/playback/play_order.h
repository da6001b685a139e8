#pragma once
#include <QList>
#include <QString>

#include <optional>

// The order a play queue is played in: next and previous entries, shuffle
// and repeat. It holds the shuffle order and the repeat mode; the queue itself
// (its length and current index) stays with its owner and is passed in.
//
// Both players share these rules. Where they differ by design the difference
// is one of the Rules below: the cloud player's skip always moves on (and
// wraps), its previous restarts from 4 s and, before the first entry, leaves
// the queue for its channel; the local player's skip follows the repeat mode
// like a natural end, its previous restarts past 3 s and before the first
// entry restarts the current one.
class PlayOrder {
public:
    enum class Repeat { off, all, one };
    enum class Action { skip, complete, previous };

    // What a skip (the user's "next") does.
    enum class SkipRule {
        movesOnAndWraps, // to the next entry, from the last to the first, whatever the repeat mode
        followsRepeat,   // as a natural end: repeat "one" restarts, the end wraps only with "all"
    };
    // What "previous" does when the current entry has no entry before it.
    enum class PreviousAtFirst {
        leaveQueue, // the owner asks elsewhere (the cloud player: its channel)
        restart,    // the current entry starts again
    };

    struct Rules {
        SkipRule skip = SkipRule::movesOnAndWraps;
        // From this position on, "previous" restarts the current entry.
        qint64 previousRestartsFromMs = 4000;
        PreviousAtFirst previousAtFirst = PreviousAtFirst::leaveQueue;

        static Rules cloud();
        static Rules local();
    };

    // What a step of the queue comes to.
    struct Step {
        enum class Kind {
            play,       // play the entry at `index`
            restart,    // the current entry again from 0
            stop,       // the end of the queue: stop playing
            leaveQueue, // nothing before the first entry; the owner decides
        };
        Kind kind = Kind::stop;
        int index = -1;

        bool operator==(const Step &other) const { return kind == other.kind && (kind != Kind::play || index == other.index); }
    };

    explicit PlayOrder(Rules rules = Rules::cloud()) : m_rules(rules) {}

    const Rules &rules() const { return m_rules; }

    // --- repeat ---
    Repeat repeat() const { return m_repeat; }
    void setRepeat(Repeat repeat) { m_repeat = repeat; }
    // "off", "all" or "one".
    const QString &repeatName() const { return nameOf(m_repeat); }
    // "all" and "one" are read as such; anything else is off.
    void setRepeatName(const QString &name) { m_repeat = repeatFrom(name); }
    // off -> all -> one -> off.
    void cycleRepeat();
    static const QString &nameOf(Repeat repeat);
    static Repeat repeatFrom(const QString &name);

    // --- shuffle ---
    bool shuffleOn() const { return m_shuffle; }
    // On: a new order with `current` first; off: no order.
    void setShuffle(bool on, int length, int current);
    // Sets the flag alone (a restored setting); the order is built later.
    void setShuffleFlag(bool on) { m_shuffle = on; }
    // A permutation of the queue's indexes with the current index first;
    // empty while shuffle is off.
    const QList<int> &shuffleOrder() const { return m_order; }
    // A fresh uniformly random order of 0..length-1 with `current` moved to
    // the front; an empty queue gives an empty order.
    void rebuild(int length, int current);
    // Rebuilds while shuffle is on, after the queue changed.
    void refresh(int length, int current);
    void clearOrder() { m_order.clear(); }
    // Orders drawn after this come from a generator seeded with seed, seed+1,
    // ... (tests); none: a fresh random source for each order.
    void setSeed(std::optional<quint32> seed);

    // --- steps ---
    // The entry after `current`: in the shuffle order while shuffle is on
    // (rebuilt first when it is out of step with the queue), else the next
    // index; at the end the first entry when `wrap`, else none.
    std::optional<int> nextIndex(int length, int current, bool wrap);
    // The entry before `current`; never wraps.
    std::optional<int> previousIndex(int length, int current) const;
    // Whether a step for `action` wraps from the last entry to the first.
    bool wraps(Action action) const;
    // What `action` does with this queue, repeat mode and position. With an
    // empty queue a skip or an end leaves the queue; "previous" still
    // restarts from its position on.
    Step step(Action action, int length, int current, qint64 positionMs = 0);

private:
    Rules m_rules;
    Repeat m_repeat = Repeat::off;
    bool m_shuffle = false;
    QList<int> m_order;
    std::optional<quint32> m_seed;
    quint64 m_draws = 0;
};
