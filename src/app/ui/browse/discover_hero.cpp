/*
 * Shows four stacked labels over a soft radial glow in the accent colour. When motion is allowed,
 * a Pulse drives the glow: each value change requests a repaint, and paintEvent() asks glow() for
 * the current geometry. With reduced motion there is no pulse and a fixed glow is painted. The
 * constructor sets only the brand text; the owner must call restyle() to supply the other texts,
 * the fonts and the colours.
 */
#include "ui/browse/discover_hero.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/pulse.h"

#include <QApplication>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace {
constexpr int kDisplaySize = 48;
constexpr int kSubtitleWidth = 480;
// The glow moves about a tenth of the hero's width and its opacity by 20
// steps of alpha: a few dozen distinct frames each way look smooth.
constexpr int kGlowSteps = 40;
} // namespace

// Maps a pulse value to a glow, clamping it to 0..1 first. From 0 to 1 the centre's x moves from
// 0.85 to 0.65, the radius factor grows from 1.15 to 1.27 and the opacity rises from 0.14 to 0.22.
DiscoverHero::Glow DiscoverHero::glowAt(double v)
{
    v = qBound(0.0, v, 1.0);
    return Glow{QPointF(0.85 - 0.2 * v, -1.1), 1.15 + 0.12 * v, 0.14 + 0.08 * v};
}

// A resting glow whose opacity lies midway through the animated range.
DiscoverHero::Glow DiscoverHero::stillGlow() { return Glow{QPointF(0.85, -1.1), 1.2, 0.18}; }

DiscoverHero::DiscoverHero(bool reduceMotion, QWidget *parent)
    : QWidget(parent), m_kicker(new PlainLabel(this)), m_brand(new PlainLabel(QStringLiteral("Calimora"), this)),
      m_title(new PlainLabel(this)), m_subtitle(new PlainLabel(this))
{
    setObjectName(QStringLiteral("discoverHero"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 28, 24, 20);
    column->setSpacing(0);
    m_kicker->setObjectName(QStringLiteral("discoverHeroKicker"));
    m_brand->setObjectName(QStringLiteral("discoverHeroBrand"));
    m_title->setObjectName(QStringLiteral("discoverHeroTitle"));
    m_subtitle->setObjectName(QStringLiteral("discoverHeroSubtitle"));
    m_kicker->setElideMode(Qt::ElideRight);
    m_brand->setElideMode(Qt::ElideRight);
    m_title->setElideMode(Qt::ElideRight);
    m_subtitle->setWordWrap(true);
    m_subtitle->setMaximumWidth(kSubtitleWidth);
    column->addWidget(m_kicker);
    column->addSpacing(8);
    column->addWidget(m_brand);
    column->addWidget(m_title);
    column->addSpacing(10);
    column->addWidget(m_subtitle);

    // The pulse is a child of the hero and so is destroyed with it. When it is not made, glow()
    // relies on the null pointer to choose the still glow.
    if (!reduceMotion) {
        m_pulse = new Pulse(kGlowPeriodMs, this);
        m_pulse->setStepsPerSwing(kGlowSteps);
        connect(m_pulse, &Pulse::valueChanged, this, [this]() { update(); });
        m_pulse->start();
    }
}

DiscoverHero::Glow DiscoverHero::glow() const { return m_pulse ? glowAt(m_pulse->value()) : stillGlow(); }

void DiscoverHero::restyle(const AppStrings &s)
{
    QFont kickerFont = QApplication::font();
    kickerFont.setPixelSize(12);
    kickerFont.setBold(true);
    kickerFont.setLetterSpacing(QFont::AbsoluteSpacing, 2.2);
    m_kicker->setFont(kickerFont);
    m_kicker->setText(s.t(QStringLiteral("home.recommended_kicker")));
    Ink::set(m_kicker, ClmColors::accent);

    m_brand->setFont(Fonts::display(kDisplaySize, m_brand->text()));
    Ink::set(m_brand, ClmColors::fg);
    m_title->setText(s.t(QStringLiteral("discover.title")));
    // The font depends on the text, so the translated title must be set before this line.
    m_title->setFont(Fonts::display(kDisplaySize, m_title->text()));
    Ink::set(m_title, ClmColors::accent);

    QFont subtitleFont = QApplication::font();
    subtitleFont.setPixelSize(15);
    m_subtitle->setFont(subtitleFont);
    m_subtitle->setText(s.t(QStringLiteral("discover.subtitle")));
    Ink::set(m_subtitle, ClmColors::mutedInk());
    update();
}

void DiscoverHero::paintEvent(QPaintEvent *)
{
    const Glow g = glow();
    const QRectF box = rect();
    if (box.isEmpty())
        return;
    // Centre coordinates run from -1 to 1 across the box, so 0 is the middle and y = -1.1 lies
    // just above the top edge. In an 800 by 300 box at pulse value 0, the centre is (740, -15) and
    // the radius is 1.15 * 300 = 345.
    const QPointF centre(box.left() + (g.centre.x() + 1) / 2 * box.width(),
                         box.top() + (g.centre.y() + 1) / 2 * box.height());
    const qreal radius = g.radius * qMin(box.width(), box.height());
    QColor inner = ClmColors::accent;
    inner.setAlphaF(g.opacity);
    // The outer stop is the same colour at zero alpha, so the glow fades in opacity without
    // shifting hue.
    QColor outer = ClmColors::accent;
    outer.setAlphaF(0);
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, inner);
    gradient.setColorAt(1, outer);
    QPainter p(this);
    p.fillRect(box, gradient);
}
