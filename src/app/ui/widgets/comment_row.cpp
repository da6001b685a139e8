/*
 * Builds the widget tree of a comment row once and refills it from a comment map on every
 * `setComment`. The row keeps the id and author name it last read, and its two buttons emit them
 * as signals, so the owner decides what liking or replying does. Text and layout come from
 * `setComment`, the translated labels from `setTexts`, and `applyColors` does all colouring, both
 * on a restyle and after a refill. Reading and checking of the map's id and author is left to
 * `CommentThread`.
 */
#include "ui/widgets/comment_row.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/comment_thread.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Side of the avatar's square in pixels; the circle fills it.
constexpr int kAvatar = 32;

// The round avatar with the author's letter on the secondary colour.
class Avatar : public QWidget {
public:
    // A bare QWidget has no size hint, so the fixed size is what keeps the layout from squeezing
    // the avatar.
    explicit Avatar(QWidget *parent) : QWidget(parent) { setFixedSize(kAvatar, kAvatar); }
    void setLetter(const QString &letter)
    {
        m_letter = letter;
        update();
    }
    QString letter() const { return m_letter; }

protected:
    // Colours are looked up while painting and not stored, so a plain `update()` is enough to
    // bring the avatar in line after a restyle.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // No outline on the circle; the pen has to be set again before `drawText`, which draws
        // with it.
        p.setPen(Qt::NoPen);
        p.setBrush(ClmColors::secondary);
        p.drawEllipse(QRectF(rect()));
        p.setPen(ClmColors::legible(ClmColors::fg, ClmColors::secondary));
        p.setFont(Fonts::font(Fonts::poppins(), 14, QFont::DemiBold));
        p.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
};

} // namespace

// The children get the row as parent and die with it. `m_avatar` is held as a QWidget because
// `Avatar` is known in this source file alone, hence the casts further down.
CommentRow::CommentRow(QWidget *parent)
    : QWidget(parent), m_avatar(new Avatar(this)), m_name(new PlainLabel(this)), m_pill(new QLabel(this)),
      m_body(new PlainLabel(this)), m_date(new PlainLabel(this)), m_like(new ClmButton(this)), m_reply(new ClmButton(this))
{
    setObjectName(QStringLiteral("commentRow"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 6, 0, 6);
    outer->setSpacing(10);
    outer->addWidget(m_avatar, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout();
    column->setSpacing(2);
    auto *head = new QHBoxLayout();
    head->setSpacing(6);
    m_name->setFont(Fonts::font(Fonts::poppins(), 13, QFont::DemiBold));
    m_name->setElideMode(Qt::ElideRight);
    // As wide as the name, cut only when the row is narrower.
    m_name->setSizePolicy(QSizePolicy::Preferred, m_name->sizePolicy().verticalPolicy());
    // A QLabel otherwise guesses whether its text is rich text and would render markup.
    m_pill->setTextFormat(Qt::PlainText);
    m_pill->setObjectName(QStringLiteral("commentHotPill"));
    m_pill->setFont(Fonts::font(Fonts::poppins(), 10, QFont::DemiBold));
    head->addWidget(m_name, 0);
    head->addWidget(m_pill, 0);
    // The stretch takes the spare width, so the pill stays right beside a short name.
    head->addStretch(1);
    column->addLayout(head);

    m_body->setWordWrap(true);
    m_body->setFont(Fonts::font(Fonts::poppins(), 13));
    m_body->setObjectName(QStringLiteral("commentBody"));
    column->addWidget(m_body);

    auto *foot = new QHBoxLayout();
    foot->setSpacing(12);
    m_date->setFont(Fonts::font(Fonts::poppins(), 11));
    m_like->setObjectName(QStringLiteral("commentLike"));
    m_reply->setObjectName(QStringLiteral("commentReply"));
    for (ClmButton *b : {m_like, m_reply})
        b->setTextFont(Fonts::font(Fonts::poppins(), 11, QFont::Medium));
    foot->addWidget(m_date);
    foot->addWidget(m_like);
    foot->addWidget(m_reply);
    foot->addStretch(1);
    column->addLayout(foot);
    outer->addLayout(column, 1);

    // The lambda reads `m_id` when clicked, not when connected, so one connection stays right
    // however often the row is given another comment.
    connect(m_like, &QAbstractButton::clicked, this, [this]() { Q_EMIT likeRequested(m_id); });
    connect(m_reply, &QAbstractButton::clicked, this, [this]() { Q_EMIT replyRequested(m_id, m_authorName); });
    Restyle::follow(this, [this]() { applyColors(); });
    applyColors();
}

// Sets everything that depends on the comment, since a reused row still holds the previous one's
// values. The pill and Reply texts are not touched here.
void CommentRow::setComment(const JsonMap &comment, int indent, bool canReply, bool hot)
{
    // A comment without a usable id is kept as 0.
    m_id = CommentThread::idOf(comment).value_or(0);
    m_authorName = CommentThread::authorName(comment);
    m_indent = indent;
    m_hot = hot;
    const JsonValue liked = comment.value(QStringLiteral("liked"));
    // Liked means a JSON true; a number such as 1 or a string counts as not liked.
    m_liked = liked.isBool() && liked.toBool();
    const JsonValue count = comment.value(QStringLiteral("like_count"));
    // A fractional count is cut towards zero, so 12.9 shows as 12; a missing or non-numeric one
    // shows as 0.
    const qint64 likes = count.isInteger() ? count.toInteger() : count.isDouble() ? qint64(count.toDouble()) : 0;
    const JsonValue body = comment.value(QStringLiteral("body"));
    const JsonValue date = comment.value(QStringLiteral("created_at"));

    // Only the left margin grows with the level: at `indent` 2 it is 2 × 18 = 36 px.
    layout()->setContentsMargins(CommentThread::kIndentPx * indent, 6, 0, 6);
    static_cast<Avatar *>(m_avatar)->setLetter(CommentThread::avatarLetter(m_authorName));
    m_name->setText(m_authorName);
    m_pill->setVisible(hot);
    m_body->setText(body.isString() ? body.toString() : QString());
    m_date->setText(date.isString() ? date.toString() : QString());
    m_like->setText((m_liked ? QStringLiteral("♥ ") : QStringLiteral("♡ ")) + QString::number(likes));
    m_reply->setVisible(canReply);
    // The like button's colour depends on `m_liked`, which may just have changed.
    applyColors();
}

// Kept apart from `setComment` so that a language change can relabel a row without its comment
// map. A new row has neither text until this is called.
void CommentRow::setTexts(const QString &hotText, const QString &replyText)
{
    m_pill->setText(hotText);
    m_reply->setText(replyText);
}

QString CommentRow::avatarLetter() const { return static_cast<Avatar *>(m_avatar)->letter(); }

void CommentRow::applyColors()
{
    Ink::set(m_name, ClmColors::fg);
    Ink::set(m_body, ClmColors::fg);
    Ink::set(m_date, ClmColors::mutedInk());
    // HexArgb writes #AARRGGBB, which style sheets accept, so a translucent colour keeps its
    // alpha.
    m_pill->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 7px; padding: 1px 6px; }")
                              .arg(ClmColors::accent.name(QColor::HexArgb), ClmColors::onAccent().name(QColor::HexArgb)));
    m_like->setColor(m_liked ? ClmColors::accent : ClmColors::mutedInk());
    m_reply->setColor(ClmColors::mutedInk());
    m_avatar->update();
}
