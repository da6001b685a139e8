/*
 * Player events write m_positionMs and m_durationMs, while a left-button drag lays m_drag over the
 * position; the painting and the left label both read the result through valueMs(). trackRect()
 * serves painting and hit-testing alike, which keeps the thumb under the pointer. On release the
 * drag value stays in place while the seek runs, and finishDrag() clears it afterwards, so the
 * thumb does not jump back to the old position in between.
 */
#include "ui/player/seek_bar.h"

#include "platform/fire_and_forget.h"
#include "state/player_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/drag_gesture.h"
#include "ui/kit/painting.h"
#include "ui/widgets/player_style.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

QString fmtDur(qint64 ms)
{
    // Negative times count as 0. For 187000 ms this gives 187 s, so m = 3 and s = 187 - 180 = 7:
    // "3:07".
    const qint64 totalSeconds = qMax<qint64>(0, ms) / 1000;
    const qint64 m = totalSeconds / 60;
    const qint64 s = totalSeconds - 60 * m;
    const qint64 h = totalSeconds / 3600;
    const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
    if (h < 1)
        return QString::number(m) + QLatin1Char(':') + ss;
    // m counts all the minutes, so the hours come off here: 3723 s gives m = 62, h = 1 and 62 - 60
    // = 2, hence "1:02:03".
    return QString::number(h) + QLatin1Char(':') + QStringLiteral("%1").arg(m - 60 * h, 2, 10, QLatin1Char('0'))
        + QLatin1Char(':') + ss;
}

namespace {
constexpr qreal kTrackInset = 16;
constexpr qreal kSliderHeight = 28;
} // namespace

SeekBar::SeekBar(PlayerState *player, QWidget *parent) : QWidget(parent), m_player(player)
{
    setObjectName(QStringLiteral("seekBar"));
    setFixedHeight(46);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    DragGesture::exclude(this);
    // Taken from the player at once, so the first paint is right before any event arrives.
    m_positionMs = player->position();
    m_durationMs = player->effectiveDuration();
    connect(player, &PlayerState::positionStream, this,
            [this](PlayerStateEvent e) { onPosition(e.positionMs, e.durationMs); });
}

void SeekBar::onPosition(qint64 positionMs, qint64 durationMs)
{
    // An unchanged pair costs no repaint.
    if (positionMs == m_positionMs && durationMs == m_durationMs)
        return;
    m_positionMs = positionMs;
    m_durationMs = durationMs;
    update();
}

void SeekBar::refresh() { onPosition(m_player->position(), m_player->effectiveDuration()); }

qint64 SeekBar::valueMs() const
{
    // The clamp also holds a drag value within range if the duration shrinks during the drag.
    const double v = m_drag ? *m_drag : double(m_positionMs);
    return qBound<qint64>(0, qint64(std::llround(v)), maximumMs());
}

QString SeekBar::leftLabel() const { return fmtDur(valueMs()); }

QString SeekBar::rightLabel() const { return fmtDur(m_durationMs); }

QRectF SeekBar::trackRect() const
{
    // The inset leaves room for the thumb (radius 7) and its halo (radius 14) at both ends. The
    // minimum width of 1 keeps valueAt() from dividing by zero.
    return {kTrackInset, kSliderHeight / 2 - 1.5, qMax<qreal>(1, width() - 2 * kTrackInset), 3};
}

double SeekBar::valueAt(double x) const
{
    const QRectF track = trackRect();
    // With a width of 232 the track runs from 16 to 216: x = 66 gives 50 / 200 = 0.25, which is
    // 50000 ms of a 200000 ms track. Points beyond the ends clamp to 0 or 1.
    const double f = qBound(0.0, (x - track.left()) / track.width(), 1.0);
    return f * double(maximumMs());
}

void SeekBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    const double f = double(valueMs()) / double(maximumMs());
    const qreal x = track.left() + f * track.width();
    const bool active = isActive();
    const QColor accent = active ? ClmColors::accent : Painting::withAlpha(ClmColors::muted, 0.5);
    p.fillPath(Painting::roundedRect(track, 1.5), PlayerStyle::overBackdrop(0.24));
    p.fillPath(Painting::roundedRect(QRectF(track.left(), track.top(), x - track.left(), track.height()), 1.5), accent);
    const QPointF centre(x, track.center().y());
    if (m_pressed && active) {
        p.setPen(Qt::NoPen);
        p.setBrush(Painting::withAlpha(ClmColors::accent, 0.12));
        p.drawEllipse(centre, 14, 14);
    }
    QPainterPath thumb;
    thumb.addEllipse(centre, 7, 7);
    Painting::drawShadow(p, thumb, QColor(0, 0, 0, 70), m_pressed ? 6 : 2, QPointF(0, m_pressed ? 2 : 1));
    p.fillPath(thumb, accent);

    p.setFont(PlayerStyle::font(12));
    p.setPen(ClmColors::muted);
    const QRectF labels(8, kSliderHeight, width() - 16, height() - kSliderHeight);
    p.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, leftLabel());
    p.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, rightLabel());
}

void SeekBar::mousePressEvent(QMouseEvent *event)
{
    // Presses below y = 32 belong to the labels. An ignored press goes on to the parent widget.
    if (event->button() != Qt::LeftButton || !isActive() || event->position().y() > kSliderHeight + 4) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_drag = valueAt(event->position().x());
    update();
}

void SeekBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    m_drag = valueAt(event->position().x());
    update();
}

void SeekBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    const double value = valueAt(event->position().x());
    m_drag = value;
    update();
    fireAndForget(finishDrag(QPointer<SeekBar>(this), m_player, qint64(std::llround(qBound(0.0, value, double(maximumMs()))))));
}

// Static and holding QPointers, because the bar or the player may be destroyed while the seek is
// suspended.
QCoro::Task<> SeekBar::finishDrag(QPointer<SeekBar> self, PlayerState *player, qint64 valueMs)
{
    QPointer<PlayerState> guard(player);
    if (guard)
        co_await guard->seekTo(valueMs);
    if (!self)
        co_return;
    self->m_drag.reset();
    self->update();
}
