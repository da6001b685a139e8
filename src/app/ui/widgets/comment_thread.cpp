/*
 * Turns the backend's comment lists into flat lines in drawing order, a comment directly followed
 * by its replies. There are two ways in: `build` indexes a flat list by id and parent, which
 * `threadLines` then walks through the index, while `pinnedLines` walks hot comments that carry
 * their replies nested in the JSON. `idOf` decides for both what counts as an id, so ids from
 * either list can be compared. Both walks stop at `kMaxDepth`.
 */
#include "ui/widgets/comment_thread.h"

#include <cmath>

// Accepts a JSON integer or a finite double, whose fraction is cut off: 12.0 gives 12. The bound
// lies just below 2^53, where doubles still hold whole numbers exactly, and it keeps the cast in
// range. A string such as "12" gives none.
std::optional<qint64> CommentThread::idOf(const JsonMap &comment)
{
    const JsonValue id = comment.value(QStringLiteral("id"));
    if (id.isInteger())
        return id.toInteger();
    if (id.isDouble() && std::isfinite(id.toDouble()) && std::abs(id.toDouble()) < 9.0e15)
        return qint64(id.toDouble());
    return std::nullopt;
}

namespace {
// Puts `parent_id` under the key `id` to reuse `idOf`, so a parent given as 5.0 still matches a
// comment with id 5. Null or absent gives none, which makes a root.
std::optional<qint64> parentOf(const JsonMap &comment)
{
    JsonMap probe;
    probe.insert(QStringLiteral("id"), comment.value(QStringLiteral("parent_id")));
    return CommentThread::idOf(probe);
}
} // namespace

// Takes two passes because a reply may come before its parent: the first fills `m_byId`, the
// second files ids. With 1, 2 (parent 1) and 3 (parent 9, not in the list), the roots are 1 and 3,
// and 2 is filed under 1.
CommentThread CommentThread::build(const JsonList &comments)
{
    CommentThread t;
    for (const JsonValue &v : comments) {
        if (!v.isMap())
            continue;
        const JsonMap c = v.toMap();
        // A repeated id keeps the last map, yet the second pass files the id once per occurrence;
        // the walk's `drawn` set drops the repeats.
        if (const auto id = idOf(c))
            t.m_byId.insert(*id, c);
    }
    for (const JsonValue &v : comments) {
        if (!v.isMap())
            continue;
        const JsonMap c = v.toMap();
        const auto id = idOf(c);
        if (!id)
            continue;
        const auto parent = parentOf(c);
        if (!parent || !t.m_byId.contains(*parent))
            t.m_roots.append(*id);
        else
            t.m_replies[*parent].append(*id);
    }
    return t;
}

QSet<qint64> CommentThread::hotIds(const JsonList &hot)
{
    QSet<qint64> ids;
    for (const JsonValue &v : hot)
        if (v.isMap())
            if (const auto id = idOf(v.toMap()))
                ids.insert(*id);
    return ids;
}

bool CommentThread::hasShownRoots(const JsonList &hot) const
{
    const QSet<qint64> pinned = hotIds(hot);
    for (qint64 id : m_roots)
        if (!pinned.contains(id))
            return true;
    return false;
}

// Depth-first over the nested `replies` arrays. No ids are needed and no loop can occur, as JSON
// values nest as a finite tree.
void CommentThread::appendNested(QList<CommentLine> &out, const JsonMap &comment, int depth)
{
    if (depth > kMaxDepth)
        return;
    const JsonValue replies = comment.value(QStringLiteral("replies"));
    if (!replies.isArray())
        return;
    for (const JsonValue &r : replies.toArray()) {
        if (!r.isMap())
            continue;
        out.append(CommentLine{r.toMap(), depth, false, false});
        appendNested(out, r.toMap(), depth + 1);
    }
}

// `drawn` is shared by the whole walk, across roots as well as levels. It must be marked before
// the recursion, or a loop of parents would run on until the depth limit.
void CommentThread::appendReplies(QList<CommentLine> &out, qint64 id, int depth, QSet<qint64> &drawn) const
{
    if (depth > kMaxDepth)
        return;
    for (qint64 reply : m_replies.value(id)) {
        // A comment reached a second time (a loop, or an id given twice) is
        // not drawn again.
        if (drawn.contains(reply))
            continue;
        drawn.insert(reply);
        out.append(CommentLine{m_byId.value(reply), depth, false, false});
        appendReplies(out, reply, depth + 1, drawn);
    }
}

QList<CommentLine> CommentThread::pinnedLines(const JsonList &hot)
{
    QList<CommentLine> out;
    int pinned = 0;
    for (const JsonValue &v : hot) {
        if (pinned == kMaxPinned)
            break;
        if (!v.isMap())
            continue;
        // Counted after the map check, so a malformed entry does not use up one of the pinned
        // places.
        ++pinned;
        out.append(CommentLine{v.toMap(), 0, true, true});
        appendNested(out, v.toMap(), 1);
    }
    return out;
}

QList<CommentLine> CommentThread::threadLines(const JsonList &hot) const
{
    QList<CommentLine> out;
    const QSet<qint64> hotSet = hotIds(hot);
    QSet<qint64> drawn;
    for (qint64 id : m_roots) {
        // Skipping a hot root leaves out its replies too, since they are reached through it. Only
        // roots are tested: a hot comment that is itself a reply still shows under its parent.
        if (hotSet.contains(id) || drawn.contains(id))
            continue;
        drawn.insert(id);
        out.append(CommentLine{m_byId.value(id), 0, true, false});
        appendReplies(out, id, 1, drawn);
    }
    return out;
}

QString CommentThread::authorName(const JsonMap &comment)
{
    const JsonValue user = comment.value(QStringLiteral("user"));
    if (user.isMap()) {
        const JsonMap u = user.toMap();
        for (const QString key : {QStringLiteral("display_name"), QStringLiteral("username")}) {
            const JsonValue v = u.value(key);
            // An empty `display_name` is passed over, so the username gets its turn.
            if (v.isString() && !v.toString().isEmpty())
                return v.toString();
        }
    }
    return QStringLiteral("User");
}

QString CommentThread::avatarLetter(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    // A letter outside the basic plane is one character of two code units.
    const int len = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(len).toUpper();
}

// Negative positions count as 0 and part seconds are dropped: 65 999 ms is 65 s, shown as 1:05.
QString CommentThread::formatPosition(qint64 ms)
{
    const qint64 total = qMax<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}
