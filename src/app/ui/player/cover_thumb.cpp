/*
 * Shows the cover at 48 by 48 pixels and fades its border and glow between an idle and an active
 * look. sync() passes in the address, the state and the colours; a change of state starts the
 * tween, whose values land in m_active, and the border's painter reads that. The glow lies outside
 * this widget, so each tween step also asks the parent to repaint around it.
 */
#include "ui/player/cover_thumb.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/network_image.h"
#include "ui/kit/painted_widget.h"
#include "ui/kit/painting.h"
#include "ui/kit/tween_animation.h"
#include "ui/player/mini_bar_parts.h"
#include "ui/player/mini_player.h"

#include <QPainter>

CoverThumb::CoverThumb(QWidget *parent)
    : QWidget(parent), m_tween(new TweenAnimation(this)), m_accent(ClmColors::accent), m_base(ClmColors::elevated)
{
    setObjectName(QStringLiteral("coverThumb"));
    setFixedSize(48, 48);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_image = new NetworkImage(this);
    m_image->setRadius(12);
    m_image->setDecodeMaxSide(144);
    // Builds a new widget per call, since the placeholder and the fallback are set separately. The
    // painter reads m_accent and m_base when it runs, so a colour change needs no new widget, just
    // a repaint.
    auto placeholder = [this]() {
        return new PaintedWidget([this](QPainter &p, const QRect &r) {
            const QPainterPath shape = Painting::roundedRect(QRectF(r), 12);
            p.fillPath(shape, Painting::linearGradient(r.topLeft(), r.bottomRight(), {m_accent, m_base}));
            Icons::paint(p, QRectF(r.center().x() - 11 + 0.5, r.center().y() - 11 + 0.5, 22, 22), Icons::MusicNote,
                         ClmColors::accentInk);
        });
    };
    m_image->setPlaceholder(placeholder());
    m_image->setFallback(placeholder());
    m_image->setGeometry(rect());
    m_border = new PaintedWidget(
        [this](QPainter &p, const QRect &r) {
            // From a 1 px white line at 12 % when idle to a 1.6 px accent line at 85 % when
            // active. The inset of half the width, 0.8 px at most, keeps the stroke inside the
            // widget.
            const double t = m_active;
            const qreal width = 1.0 + 0.6 * t;
            const QColor color = Painting::mix(Painting::withAlpha(Qt::white, 0.12), Painting::withAlpha(m_accent, 0.85), t);
            p.setPen(QPen(color, width));
            p.setBrush(Qt::NoBrush);
            const qreal inset = width / 2;
            p.drawPath(Painting::roundedRect(QRectF(r).adjusted(inset, inset, -inset, -inset), 12));
        },
        this);
    m_border->setGeometry(rect());
    m_tween->setDuration(MiniPlayer::kGlowMs);
    connect(m_tween, &TweenAnimation::valueChanged, this, [this](double v) {
        m_active = v;
        m_border->update();
        if (parentWidget())
            parentWidget()->update(geometry().adjusted(-kGlowReach, -kGlowReach, kGlowReach, kGlowReach));
    });
}

void CoverThumb::sync(const QString &url, bool active, const QColor &accent, const QColor &base)
{
    if (m_accent != accent || m_base != base) {
        m_accent = accent;
        m_base = base;
        repaintAll();
    }
    // A cover that failed is not fetched again on every change.
    if (m_image->url() != url)
        m_image->setUrl(url);
    const double target = active ? 1.0 : 0.0;
    // While the tween runs its target counts, at rest the value reached; otherwise repeated syncs
    // with the same state would restart the fade. Starting from m_active lets a reversal at 0.4
    // run back from 0.4 without a jump.
    if (m_tween->isRunning() ? m_tween->target() != target : m_active != target)
        m_tween->start(m_active, target);
}

void CoverThumb::restyle() { repaintAll(); }

void CoverThumb::repaintAll()
{
    update();
    m_border->update();
    for (QWidget *child : m_image->findChildren<QWidget *>())
        child->update();
}

// During a fade this tells where it is heading, not how far it has come.
bool CoverThumb::targetActive() const { return m_tween->isRunning() ? m_tween->target() > 0.5 : m_active > 0.5; }

QString CoverThumb::url() const { return m_image->url(); }
