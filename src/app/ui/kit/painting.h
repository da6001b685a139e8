#pragma once
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

// Painter helpers shared by the screens: colours at an alpha, gradients,
// rounded shapes, soft shadows and glows, and a cheap blur.
class Painting {
public:
    // `color` with its alpha set to `alpha` (0..1), not multiplied.
    static QColor withAlpha(const QColor &color, double alpha);
    // The colour `t` (0..1) of the way from `a` to `b`, alpha included.
    static QColor mix(const QColor &a, const QColor &b, double t);
    // A gradient from `from` to `to` through `colors`, evenly spaced unless
    // `stops` (0..1, one per colour) are given.
    static QLinearGradient linearGradient(QPointF from, QPointF to, const QList<QColor> &colors,
                                          const QList<qreal> &stops = {});
    // Top to bottom across `rect`.
    static QLinearGradient verticalGradient(const QRectF &rect, const QList<QColor> &colors,
                                            const QList<qreal> &stops = {});
    static QPainterPath roundedRect(const QRectF &rect, qreal radius);
    // `image` scaled to cover `shape`'s bounds, centred, and clipped to it
    // (a cover in a rounded box).
    static void drawImageFilling(QPainter &painter, const QPainterPath &shape, const QImage &image);
    // Each corner with its own radius.
    static QPainterPath roundedRect(const QRectF &rect, qreal topLeft, qreal topRight, qreal bottomRight,
                                    qreal bottomLeft);

    // A soft shadow of `shape` in `color`, blurred by `blurRadius` (as a CSS
    // box shadow's blur), moved by `offset` and grown by `spread`.
    static void drawShadow(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal blurRadius,
                           QPointF offset = {}, qreal spread = 0);
    // A glow: a shadow without offset.
    static void drawGlow(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal blurRadius,
                         qreal spread = 0)
    {
        drawShadow(painter, shape, color, blurRadius, {}, spread);
    }

    // The most that any pixel of a shadow moves, in 8-bit colour steps, when
    // its colour's alpha goes from `alpha0` to `alpha1` and its blur radius
    // from `blur0` to `blur1`: measured across a straight edge of the shape,
    // from `visibleFrom` (negative: inside the shape) outwards. What covers
    // the shape further in does not count. Animations of a shadow take their
    // frame rate from it: one frame per step is as smooth as the screen
    // can show.
    static int shadowChangeSteps(double alpha0, qreal blur0, double alpha1, qreal blur1, qreal visibleFrom);

    // The Gaussian sigma that a blur radius stands for.
    static qreal sigmaForRadius(qreal blurRadius) { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }
    // A blurred copy of `image` (three box blurs approximate a Gaussian of
    // `sigma`). Large sigmas blur a smaller copy, so the cost stays low.
    static QImage blurred(const QImage &image, qreal sigma);
};
