#pragma once
#include "platform/json.h"

#include <QWidget>

class ClmButton;
class PlainLabel;
class QLabel;

// One comment of the comments sheet: the author's avatar letter and name
// (with a "hot" pill on a pinned comment), the body, and a line with the
// date, the like button and, where the comment can be answered, a Reply
// button. Everything the backend sends is shown as plain text. Rows are
// reused: `setComment` fills an existing row in place.
class CommentRow : public QWidget {
    Q_OBJECT
public:
    explicit CommentRow(QWidget *parent = nullptr);

    // `indent` is the nesting level (18 px each).
    void setComment(const JsonMap &comment, int indent, bool canReply, bool hot);
    // The "Hot" pill's and the Reply button's texts.
    void setTexts(const QString &hotText, const QString &replyText);

    qint64 commentId() const { return m_id; }
    QString authorName() const { return m_authorName; }
    int indent() const { return m_indent; }
    bool isHot() const { return m_hot; }
    QString avatarLetter() const;
    PlainLabel *nameLabel() const { return m_name; }
    PlainLabel *bodyLabel() const { return m_body; }
    PlainLabel *dateLabel() const { return m_date; }
    QLabel *hotPill() const { return m_pill; }
    ClmButton *likeButton() const { return m_like; }
    ClmButton *replyButton() const { return m_reply; }

Q_SIGNALS:
    void likeRequested(qint64 id);
    void replyRequested(qint64 id, QString name);

private:
    void applyColors();

    QWidget *m_avatar;
    PlainLabel *m_name;
    QLabel *m_pill;
    PlainLabel *m_body;
    PlainLabel *m_date;
    ClmButton *m_like;
    ClmButton *m_reply;
    qint64 m_id = 0;
    QString m_authorName;
    int m_indent = 0;
    bool m_hot = false;
    bool m_liked = false;
};
