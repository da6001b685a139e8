/*
 * Decides which queue entry comes next from the queue's length, the current index and the
 * position, all passed in with each call. A step first settles restarts, then looks up the
 * neighbouring entry, and turns a missing one into a stop, a restart or leaving the queue. With
 * shuffle on, the lookup goes through a stored permutation of the indexes, which a forward lookup
 * rebuilds when its size no longer fits the queue.
 */
#include "domain/playback/play_order.h"

#include <QRandomGenerator>

PlayOrder::Rules PlayOrder::Rules::cloud()
{
    Rules rules;
    rules.skip = SkipRule::movesOnAndWraps;
    rules.previousRestartsFromMs = 4000; // four whole seconds
    rules.previousAtFirst = PreviousAtFirst::leaveQueue;
    return rules;
}

PlayOrder::Rules PlayOrder::Rules::local()
{
    Rules rules;
    rules.skip = SkipRule::followsRepeat;
    rules.previousRestartsFromMs = 3001; // up to 3 s inclusive goes back
    rules.previousAtFirst = PreviousAtFirst::restart;
    return rules;
}

const QString &PlayOrder::nameOf(Repeat repeat)
{
    // Static because the names are returned by reference and must outlive the call.
    static const QString off = QStringLiteral("off");
    static const QString all = QStringLiteral("all");
    static const QString one = QStringLiteral("one");
    switch (repeat) {
    case Repeat::all:
        return all;
    case Repeat::one:
        return one;
    case Repeat::off:
        break;
    }
    return off;
}

PlayOrder::Repeat PlayOrder::repeatFrom(const QString &name)
{
    if (name == QLatin1String("all"))
        return Repeat::all;
    if (name == QLatin1String("one"))
        return Repeat::one;
    return Repeat::off;
}

void PlayOrder::cycleRepeat()
{
    switch (m_repeat) {
    case Repeat::off:
        m_repeat = Repeat::all;
        break;
    case Repeat::all:
        m_repeat = Repeat::one;
        break;
    case Repeat::one:
        m_repeat = Repeat::off;
        break;
    }
}

void PlayOrder::setShuffle(bool on, int length, int current)
{
    m_shuffle = on;
    if (on)
        rebuild(length, current);
    else
        m_order.clear();
}

void PlayOrder::setSeed(std::optional<quint32> seed)
{
    // The count of draws starts over as well, so setting the same seed again repeats the same
    // series of orders.
    m_seed = seed;
    m_draws = 0;
}

void PlayOrder::rebuild(int length, int current)
{
    m_order.clear();
    if (length <= 0)
        return;
    m_order.reserve(length);
    for (int i = 0; i < length; ++i)
        m_order.append(i);
    // The sum is cut to 32 bits, so after seed 4294967295 the next order uses 0.
    QRandomGenerator random = m_seed ? QRandomGenerator(quint32(*m_seed + m_draws++))
                                     : QRandomGenerator(QRandomGenerator::global()->generate());
    // A Fisher-Yates shuffle. bounded() excludes its limit, so the pick is from 0 to i and an item
    // may stay in place; leaving i out would make the orders uneven.
    for (int i = length - 1; i > 0; --i)
        m_order.swapItemsAt(i, int(random.bounded(i + 1)));
    // The others keep their drawn order: 3 1 4 0 2 with current 4 becomes 4 3 1 0 2. A current
    // index outside the queue is not found, and the order stays as drawn.
    const qsizetype at = m_order.indexOf(current);
    if (at > 0)
        m_order.move(at, 0);
}

void PlayOrder::refresh(int length, int current)
{
    if (m_shuffle)
        rebuild(length, current);
}

std::optional<int> PlayOrder::nextIndex(int length, int current, bool wrap)
{
    if (length <= 0)
        return std::nullopt;
    if (m_shuffle && length > 1) {
        // Only the size is compared, so a queue changed without a change of length needs
        // refresh(). An order not yet built after setShuffleFlag() is made here.
        if (m_order.size() != length)
            rebuild(length, current);
        const qsizetype at = m_order.indexOf(current);
        // A current index that is not in the order falls through to plain counting: -1 leads to
        // entry 0.
        if (at >= 0) {
            if (at + 1 < m_order.size())
                return m_order.at(at + 1);
            // Wrapping goes back to the start of the same order; no new one is drawn.
            return wrap ? std::optional<int>(m_order.first()) : std::nullopt;
        }
    }
    if (current + 1 < length)
        return current + 1;
    return wrap ? std::optional<int>(0) : std::nullopt;
}

std::optional<int> PlayOrder::previousIndex(int length, int current) const
{
    if (length <= 0)
        return std::nullopt;
    // This method is const and cannot build an order, so while none exists it counts back by index
    // even with shuffle on.
    if (m_shuffle && !m_order.isEmpty()) {
        const qsizetype at = m_order.indexOf(current);
        if (at > 0)
            return m_order.at(at - 1);
        return std::nullopt;
    }
    if (current > 0)
        return current - 1;
    return std::nullopt;
}

bool PlayOrder::wraps(Action action) const
{
    switch (action) {
    case Action::skip:
        // With the wrapping rule a skip at the last entry goes to the first even when repeat is
        // off.
        return m_rules.skip == SkipRule::movesOnAndWraps || m_repeat == Repeat::all;
    case Action::complete:
        return m_repeat == Repeat::all;
    case Action::previous:
        break;
    }
    return false;
}

PlayOrder::Step PlayOrder::step(Action action, int length, int current, qint64 positionMs)
{
    if (action == Action::previous) {
        // Tested before the queue is looked at. With the local rules 3000 ms goes back and 3001
        // restarts; with the cloud rules the limit is 4000.
        if (positionMs >= m_rules.previousRestartsFromMs)
            return Step{Step::Kind::restart};
        if (const std::optional<int> previous = previousIndex(length, current))
            return Step{Step::Kind::play, *previous};
        return Step{m_rules.previousAtFirst == PreviousAtFirst::restart ? Step::Kind::restart : Step::Kind::leaveQueue};
    }
    if (length <= 0)
        return Step{Step::Kind::leaveQueue};
    // A natural end repeats the entry under either rule, but a skip does so only when it follows
    // the repeat mode.
    const bool repeatsOne = m_repeat == Repeat::one
                            && (action == Action::complete || m_rules.skip == SkipRule::followsRepeat);
    if (repeatsOne)
        return Step{Step::Kind::restart};
    // With three entries in plain order, current 2 and repeat off, a local skip finds no next
    // entry and stops, while a cloud skip plays entry 0.
    if (const std::optional<int> next = nextIndex(length, current, wraps(action)))
        return Step{Step::Kind::play, *next};
    return Step{Step::Kind::stop};
}
