#pragma once
#include "domain/models/track.h"

#include <QColor>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class Navigator;
class PlayerState;
class Pulse;
class DragGesture;
class CloudBar;
class LocalMiniBar;

// The bar at the foot of the app shell that shows what plays and gives
// one-tap transport. It has two faces: the cloud bar over the cloud player
// and the local bar over the local player (while the local player has an item
// and plays, or the cloud player has nothing). With nothing to show it hides
// and takes no room. It reads its state objects through the app's scope and
// opens the player screen and the queue editor on `navigator`.
class MiniPlayer : public QWidget {
    Q_OBJECT
public:
    enum class Face { None, Cloud, Local };

    static constexpr double kMaxDrag = 72;
    static constexpr double kDragShift = 0.35;
    static constexpr double kFlingVelocity = 240;
    static constexpr double kDragThreshold = 48;
    static constexpr qint64 kPulseMs = 900;
    static constexpr qint64 kGlowMs = 280;
    // The shadow around the cloud bar: blur radius 16 + 10·g, alpha
    // 0.22 + 0.2·g, 6 downwards, with g = 0.35 × the pulse.
    static constexpr double kShadowBlur = 16;
    static constexpr double kShadowBlurGrowth = 10;
    static constexpr double kShadowAlpha = 0.22;
    static constexpr double kShadowAlphaGrowth = 0.2;
    static constexpr double kGlowScale = 0.35;
    static constexpr int kShadowOffset = 6;

    explicit MiniPlayer(Navigator *navigator, QWidget *parent = nullptr);
    ~MiniPlayer() override;

    // The page a tap on the local bar opens (the local player's page); none
    // set: the tap opens nothing.
    static std::function<QWidget *()> &localPlayerPage();

    Face face() const { return m_face; }
    Navigator *navigator() const;
    // Brings both faces in step with the players, eco mode, the language and
    // the colours, in place.
    void sync();

    // The current swipe's distance (within ±72) and the bar's sideways shift.
    double dragOffset() const { return m_dragOffset; }
    double barShift() const { return kDragShift * m_dragOffset; }
    // g of the shadow's breathing: 0.35 × the pulse, 0 in eco mode.
    double glow() const;
    bool pulseRunning() const;
    double pulseValue() const;
    // The pulse's frame interval: one frame per colour step the shadow moves.
    qint64 pulseFrameMs() const;
    // Whether the pulse's frames are coming now (it plays and can be seen).
    bool pulseTicking() const;
    // What a frame of the pulse repaints: the shadow's reach inside this
    // widget, less the bar that covers it (but for the bar's corners).
    QRegion glowRegion() const;
    // The most colour steps a pixel of the shadow moves through on one way
    // of the swing.
    static int glowSteps();
    // The colour steps one frame of the swing may move a pixel by, and the
    // frames of one way of the swing that follow from it. A few steps of a
    // soft shadow in motion look the same as one, at a fraction of the
    // repaints.
    static constexpr int kGlowStepsPerFrame = 3;
    static int glowFrames();
    QWidget *cloudBar() const;
    QWidget *localBar() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The favourite toggle of the cloud bar, with its snack bars.
    QCoro::Task<> _toggleFavorite(Track track);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void restyle();
    void layoutBars();
    void onDragUpdate(double dx);
    void onDragEnd(double velocity);
    void onDragCancel();
    void _syncPulse(bool playing, bool eco);
    void _openQueue();
    void _openPlayer();
    void _openLocalPlayer();
    void syncFavorite();
    QRect barRect() const;

    QPointer<Navigator> m_navigator;
    PlayerState *m_player = nullptr;
    CloudBar *m_cloud = nullptr;
    LocalMiniBar *m_local = nullptr;
    DragGesture *m_drag = nullptr;
    Pulse *m_pulse = nullptr;
    Face m_face = Face::None;
    double m_dragOffset = 0;
    bool m_eco = false;
    QColor m_shadowAccent;
    // glowRegion() for the bar's geometry and surface it was made for.
    mutable QRegion m_glowRegion;
    mutable QRect m_glowBar;
    mutable QSize m_glowSize;
    mutable bool m_glowOverOpaque = false;
};
