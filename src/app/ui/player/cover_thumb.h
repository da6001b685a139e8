#pragma once
#include <QColor>
#include <QWidget>

class NetworkImage;
class PaintedWidget;
class TweenAnimation;

// The cloud bar's cover thumbnail: the cover, or a gradient with a note; a
// border and a glow that follow whether the cloud player plays.
class CoverThumb : public QWidget {
public:
    // How far the glow (blur radius 10, so sigma 6.3) reaches beyond the
    // thumbnail: 3 sigma and a pixel, as far as Painting draws a shadow.
    static constexpr int kGlowReach = 20;

    explicit CoverThumb(QWidget *parent);

    void sync(const QString &url, bool active, const QColor &accent, const QColor &base);
    // Repaints the parts that read the bound colours.
    void restyle();

    // 0 inactive .. 1 active, animated.
    double active() const { return m_active; }
    bool targetActive() const;
    QString url() const;
    QColor accent() const { return m_accent; }

private:
    void repaintAll();

    NetworkImage *m_image;
    PaintedWidget *m_border;
    TweenAnimation *m_tween;
    QColor m_accent;
    QColor m_base;
    double m_active = 0;
};
