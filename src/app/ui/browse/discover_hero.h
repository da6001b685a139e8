#pragma once
#include "l10n/app_strings.h"

#include <QPointF>
#include <QWidget>

class Pulse;
class PlainLabel;

// The Discover tab's opening lines: a kicker, the product word and the
// tab's title in the display face, and a short subtitle, over an accent glow
// that rises from above the top-right corner. The glow breathes slowly (one
// swing each way every 4.2 s) unless motion is reduced; the choice is taken
// once, when the hero is made. Its frames pause while the hero is unseen.
class DiscoverHero : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kGlowPeriodMs = 4200;

    // Where the glow sits for the swing value `v` (0..1): the centre in
    // box-relative coordinates (-1 and 1 are the box's edges), the radius as a
    // multiple of the box's shorter side, and the accent's opacity.
    struct Glow {
        QPointF centre;
        double radius = 0;
        double opacity = 0;
    };
    static Glow glowAt(double v);
    // The glow without motion.
    static Glow stillGlow();

    explicit DiscoverHero(bool reduceMotion, QWidget *parent = nullptr);

    // The running glow swing; null when motion is reduced.
    Pulse *glowPulse() const { return m_pulse; }
    // The glow as it is drawn now.
    Glow glow() const;

    // Texts, fonts and colours in `s`'s language and the current palette.
    void restyle(const AppStrings &s);

    PlainLabel *kicker() const { return m_kicker; }
    PlainLabel *brandLine() const { return m_brand; }
    PlainLabel *titleLine() const { return m_title; }
    PlainLabel *subtitle() const { return m_subtitle; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Pulse *m_pulse = nullptr;
    PlainLabel *m_kicker;
    PlainLabel *m_brand;
    PlainLabel *m_title;
    PlainLabel *m_subtitle;
};
