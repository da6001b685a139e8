/*
 * Draws playback progress as a thin line at the bottom of a taller widget and turns a left press
 * into a seek. Positions from the player's stream go through repaintLine(), which repaints at
 * once, marks the rail stale until its view is active, or leaves the repaint pending for frame().
 * sync() brings in the accent and, when the track id changes, restarts the position.
 */
#include "ui/player/progress_rail.h"

#include "platform/fire_and_forget.h"
#include "state/player_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/painting.h"
#include "ui/kit/view_activity.h"
#include "ui/widgets/player_style.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

ProgressRail::ProgressRail(PlayerState *player, QWidget *parent)
    : QWidget(parent), m_player(player), m_accent(ClmColors::accent)
{
    setObjectName(QStringLiteral("progressRail"));
    setFixedHeight(14);
    setCursor(Qt::PointingHandCursor);
    // Position events keep coming while the rail cannot be seen (a page over
    // the shell, a minimised window): it repaints once it can be seen again.
    m_activity = new ViewActivity(this);
    m_activity->setView(this);
    connect(m_activity, &ViewActivity::activeChanged, this, [this](bool active) {
        if (active && m_stale)
            repaintLine();
    });
    connect(player, &PlayerState::positionStream, this, [this](PlayerStateEvent e) {
        // Repeated reports cost no repaint; m_haveEvent lets the first one after a track change
        // through even when its numbers match.
        if (m_haveEvent && e.positionMs == m_positionMs && e.durationMs == m_durationMs)
            return;
        m_haveEvent = true;
        m_positionMs = e.positionMs;
        m_durationMs = e.durationMs;
        repaintLine();
    });
}

void ProgressRail::repaintLine()
{
    // Checked before the frame-driven case, so a position that arrives while the rail is hidden
    // makes it stale, not pending.
    m_stale = !m_activity->isActive();
    if (m_stale)
        return;
    if (m_frameDriven) {
        m_pending = true;
        return;
    }
    update(0, height() - kLineHeight, width(), kLineHeight); // the strip above it stays empty
}

void ProgressRail::setFrameDriven(bool driven)
{
    m_frameDriven = driven;
    // Without this, a position held back for a frame would stay unpainted until another report
    // came.
    if (!driven && m_pending)
        frame();
}

void ProgressRail::frame()
{
    if (!m_pending)
        return;
    m_pending = false;
    update(0, height() - kLineHeight, width(), kLineHeight);
}

void ProgressRail::sync(const Track &track, const QColor &accent)
{
    if (track.id != m_trackId) {
        // A new track: its own duration until the player reports.
        m_trackId = track.id;
        m_haveEvent = false;
        m_positionMs = 0;
        // Zero stands for an unknown duration: the line stays empty and presses do nothing.
        m_durationMs = track.durationSec >= 1 ? track.durationSec * 1000 : 0;
        update();
    }
    if (accent != m_accent) {
        m_accent = accent;
        update();
    }
}

double ProgressRail::fraction() const
{
    if (m_durationMs <= 0)
        return 0;
    // A position past the end fills the line; 30000 of 120000 ms gives 0.25.
    return qBound(0.0, double(m_positionMs) / double(m_durationMs), 1.0);
}

void ProgressRail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF line(0, height() - kLineHeight, width(), kLineHeight);
    p.fillPath(Painting::roundedRect(line, 1.5),
               Painting::withAlpha(PlayerStyle::darkPalette() ? QColor(Qt::white) : ClmColors::fg, 0.12));
    const double f = fraction();
    if (f > 0) {
        const QRectF done(line.left(), line.top(), line.width() * f, line.height());
        p.fillPath(Painting::roundedRect(done, 1.5),
                   Painting::linearGradient(done.topLeft(), done.topRight(), {m_accent, ClmColors::accent}));
    }
}

void ProgressRail::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_durationMs <= 0 || width() <= 0)
        return;
    const double x = qBound(0.0, event->position().x(), double(width()));
    // A press at x 75 of 300 with 200000 ms seeks to 50000. The line moves only once the player
    // reports a new position.
    const qint64 target = qint64(std::llround(x / width() * double(m_durationMs)));
    fireAndForget(m_player->seekTo(target));
}
