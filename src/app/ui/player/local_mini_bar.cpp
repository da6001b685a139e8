/*
 * Shows the local player's current item and passes its transport buttons on to that player. The
 * owner calls sync() after a change; it puts texts, colours, badge and glyph into the children,
 * while the thumbnail and the progress line read their state when they paint. A click on the bar
 * itself goes out through onTap, and the queue button is left for the owner to connect.
 */
#include "ui/player/local_mini_bar.h"

#include "l10n/app_strings.h"
#include "platform/fire_and_forget.h"
#include "state/local_player_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/painted_widget.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/player/mini_bar_parts.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using MiniBarParts::setTextIfChanged;

// The player is kept as a plain pointer and captured by the button handlers, so it has to outlive
// the bar.
LocalMiniBar::LocalMiniBar(QWidget *parent, LocalPlayerState *local) : QWidget(parent), m_local(local)
{
    setObjectName(QStringLiteral("localBar"));
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 10, 10);
    column->setSpacing(8);
    auto *row = new QHBoxLayout();
    row->setSpacing(4);
    thumb = new PaintedWidget(
        [this](QPainter &p, const QRect &r) {
            // The half pixel puts the middle of the 1 px border on pixel centres, so the straight
            // edges stay crisp.
            const QPainterPath shape = Painting::roundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 12);
            p.fillPath(shape, QColor::fromRgba(0xFF0A0814));
            // Loaded at the first paint and shared by later ones. If the picture cannot be loaded,
            // a 24 px glyph (48 less 12 on each side) shows whether the item is video or audio.
            static const QImage icon(QStringLiteral(":/assets/images/app_icon_128.png"));
            if (!icon.isNull()) {
                // The clip rounds the icon's corners and is undone before the border is drawn, as
                // it would cut off the outer half of that line.
                p.save();
                p.setClipPath(shape);
                p.drawImage(QRectF(r), icon);
                p.restore();
            } else {
                Icons::paint(p, QRectF(r).adjusted(12, 12, -12, -12), m_video ? Icons::Movie : Icons::AudioTrack,
                             ClmColors::accent);
            }
            p.setPen(QPen(ClmColors::border, 1));
            p.drawPath(shape);
        },
        this);
    thumb->setObjectName(QStringLiteral("localThumb"));
    thumb->setFixedSize(48, 48);
    row->addWidget(thumb);
    row->addSpacing(10);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    title = new PlainLabel(this);
    title->setObjectName(QStringLiteral("localTitle"));
    title->setElideMode(Qt::ElideRight);
    title->setFont(PlayerStyle::font(14, QFont::Bold));
    subtitle = new PlainLabel(this);
    subtitle->setObjectName(QStringLiteral("localSubtitle"));
    subtitle->setElideMode(Qt::ElideRight);
    subtitle->setFont(PlayerStyle::font(12));
    texts->addStretch();
    texts->addWidget(title);
    texts->addWidget(subtitle);
    texts->addStretch();
    row->addLayout(texts, 1);
    row->addSpacing(8);
    // Assigns the four button members, so the connections further down have to come after it.
    MiniBarParts::addTransportButtons(this, row, QStringLiteral("local"), queue, previous, play, next);
    column->addLayout(row);
    progress = new PaintedWidget(
        [this](QPainter &p, const QRect &r) {
            p.fillPath(Painting::roundedRect(QRectF(r), 2),
                       Painting::withAlpha(PlayerStyle::darkPalette() ? QColor(Qt::white) : ClmColors::fg, 0.12));
            // Read at paint time: an update() is enough to move the line. At 0 nothing is filled,
            // which avoids a rounded shape without width.
            const double f = fraction();
            if (f > 0)
                p.fillPath(Painting::roundedRect(QRectF(r.left(), r.top(), r.width() * f, r.height()), 2), ClmColors::accent);
        },
        this);
    progress->setObjectName(QStringLiteral("localProgress"));
    progress->setFixedHeight(4);
    column->addWidget(progress);

    connect(previous, &QAbstractButton::clicked, this, [local]() { fireAndForget(local->previous()); });
    connect(play, &QAbstractButton::clicked, this, [local]() { fireAndForget(local->toggle()); });
    connect(next, &QAbstractButton::clicked, this, [local]() { fireAndForget(local->skip()); });
}

// 45 000 ms of 180 000 gives 0.25. A duration of 0 or less is taken as 1 to avoid dividing by
// zero, and the bounds keep the result between 0 and 1 whatever the position says.
double LocalMiniBar::fraction() const
{
    const qint64 d = m_local->effectiveDurationMs();
    return qBound(0.0, double(m_local->positionMs()) / double(d > 0 ? d : 1), 1.0);
}

void LocalMiniBar::sync(const AppStrings &s)
{
    const std::optional<LocalMediaItem> &item = m_local->current();
    // With no item the old content stays; MiniPlayer hides this bar in that case.
    if (!item)
        return;
    // The flag matters just for the thumbnail's fallback glyph, so the thumbnail is repainted when
    // the kind of item changes and not on each sync.
    if (m_video != item->isVideo) {
        m_video = item->isVideo;
        thumb->update();
    }
    setTextIfChanged(title, item->title);
    // A missing or empty artist or file type is left out before joining, so no separator stands
    // without text. An item by "Ann" with the type "mp3" ends in "Ann · MP3".
    QStringList parts{QStringLiteral("Calimora · Local")};
    if (item->artist && !item->artist->isEmpty())
        parts << *item->artist;
    if (!item->ext().isEmpty())
        parts << item->ext().toUpper();
    setTextIfChanged(subtitle, parts.join(QStringLiteral(" · ")));
    PlayerStyle::setInk(title, ClmColors::fg);
    PlayerStyle::setInk(subtitle, ClmColors::muted);
    const int length = int(m_local->queue().size());
    // A queue of one shows no badge; from two on it shows the length.
    queue->setBadge(length > 1 ? std::optional<int>(length) : std::nullopt);
    queue->setToolTip(s.t(QStringLiteral("player.play_list")));
    queue->setColor(ClmColors::fg);
    previous->setColor(ClmColors::fg);
    next->setColor(ClmColors::fg);
    play->setFill(ClmColors::accent);
    play->setColor(ClmColors::accentInk);
    play->setGlyph(m_local->playing() ? Icons::Pause : Icons::Play);
    progress->update();
}

// Covers the painted parts. Labels and buttons get their colours in sync(), so a change of colours
// needs that call too, as MiniPlayer::restyle() makes it.
void LocalMiniBar::restyle()
{
    thumb->update();
    progress->update();
    update();
}

void LocalMiniBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Painting::roundedRect(QRectF(rect()), MiniBarParts::kRadius), Painting::withAlpha(ClmColors::elevated, 0.92));
}

// Assigned rather than set, so a press of another button also ends a tap that had begun.
void LocalMiniBar::mousePressEvent(QMouseEvent *event) { m_pressed = event->button() == Qt::LeftButton; }

void LocalMiniBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Both ends of the click have to be the left button, and the release has to lie inside the
    // bar; sliding off before letting go cancels the tap.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tap && onTap)
        onTap();
}
