#pragma once
#include "ui/kit/backdrop_blur.h"

#include <QColor>
#include <QImage>

#include <functional>

class AppStrings;
class CacheStatusDot;
class ClmButton;
class CoverThumb;
class PlainLabel;
class PlayerState;
class ProgressRail;

// The mini player's face over the cloud player: a frosted surface with the
// cover thumbnail, the title and artist (with the eco leaf, the crossfade
// length and the cache state), the transport, the favourite and the rail.
class CloudBar : public BackdropBlur {
public:
    CloudBar(QWidget *owner, PlayerState *player);

    // Follows the player's current entry, eco mode, the language and the
    // colours, in place.
    void sync(bool eco, const AppStrings &s);
    // Repaints the parts that read the bound colours when they paint.
    void restyle();

    std::function<void()> onTap;
    CoverThumb *thumb;
    PlainLabel *title;
    QWidget *leaf;
    QWidget *leafGap;
    PlainLabel *artist;
    PlainLabel *xf;
    QWidget *xfGap;
    CacheStatusDot *dot;
    ClmButton *queue;
    ClmButton *previous;
    ClmButton *play;
    ClmButton *next;
    ClmButton *heart;
    ProgressRail *rail;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    PlayerState *m_player;
    bool m_pressed = false;
    QColor m_tint;
    // The thumbnail's glow as last drawn, with what it was drawn for.
    QImage m_glow;
    QColor m_glowColor;
    QRect m_glowArea;
    QSize m_glowBarSize;
};
