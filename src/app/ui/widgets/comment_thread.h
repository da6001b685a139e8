#pragma once
#include "platform/json.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// One line of the comments list as it is drawn: the comment, how far it is
// indented (18 px a level), whether it can be answered and whether it is a
// pinned hot comment.
struct CommentLine {
    JsonMap comment;
    int indent = 0;       // nesting level, 0 for roots and pinned comments
    bool canReply = false;
    bool hot = false;
};

// The flat list of comments the backend sends, made into threads: replies
// filed under their parent, roots in the backend's order. Malformed input
// (a comment naming itself or a loop as its parent, repeated ids) is drawn
// once at most and never followed without end.
class CommentThread {
public:
    static constexpr int kMaxPinned = 3;
    static constexpr int kMaxDepth = 24;     // nesting levels drawn below a row
    static constexpr int kIndentPx = 18;     // per nesting level

    // Files `comments` (maps; anything else is skipped) by id; comments
    // without a numeric id are dropped.
    static CommentThread build(const JsonList &comments);

    // The pinned lines: the first three hot comments, each followed by the
    // replies the backend nested in it, one level further in per step.
    static QList<CommentLine> pinnedLines(const JsonList &hot);
    // The thread's lines: each root whose id is not among the hot ones,
    // followed by its replies one level further in per step.
    QList<CommentLine> threadLines(const JsonList &hot) const;
    // Whether any root is left once the hot ones are taken out.
    bool hasShownRoots(const JsonList &hot) const;

    const QList<qint64> &roots() const { return m_roots; }
    QList<qint64> repliesOf(qint64 id) const { return m_replies.value(id); }

    // A comment's integer id; none when it has no numeric id.
    static std::optional<qint64> idOf(const JsonMap &comment);
    // `user.display_name`, else `user.username`, else "User".
    static QString authorName(const JsonMap &comment);
    // The first character of the name in upper case; "?" for an empty name.
    static QString avatarLetter(const QString &name);
    // Whole minutes, ":" and two-digit seconds (1:05, 75:03).
    static QString formatPosition(qint64 ms);

private:
    static QSet<qint64> hotIds(const JsonList &hot);
    void appendReplies(QList<CommentLine> &out, qint64 id, int depth, QSet<qint64> &drawn) const;
    static void appendNested(QList<CommentLine> &out, const JsonMap &comment, int depth);

    QHash<qint64, JsonMap> m_byId;
    QHash<qint64, QList<qint64>> m_replies;
    QList<qint64> m_roots;
};
