/*
 * Draws a square cover with glows, sheen and rim that shift and tilt with the accelerometer. A
 * reading becomes two tilt values, m_h and m_v, in tiltFor; they feed the colours and offsets of
 * lookFor, the streak positions and the final perspective transform. paintEvent has renderFrame
 * draw glows and face into a cached image, rebuilds it only when its key changes, and then draws
 * it turned about the view's centre. The picture comes from a hidden NetworkImage whose state
 * changes trigger a repaint.
 */
#include "ui/widgets/gyro_parallax_cover.h"

#include "platform/accelerometer.h"
#include "ui/kit/network_image.h"
#include "ui/kit/painting.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int kGlowRoom = 80; // room for the widest glow and its offset
constexpr int kMaxDecodeSide = 1024;

// An alignment point ((-1, -1) top-left, (1, 1) bottom-right) inside `rect`.
QPointF aligned(const QRectF &rect, QPointF a)
{
    // Maps -1..1 to 0..1 of each side: x = 0.5 in a rectangle 200 wide lands 150 from its left.
    // Values beyond 1 fall outside, which the moving gradients make use of.
    return {rect.left() + (a.x() + 1) / 2 * rect.width(), rect.top() + (a.y() + 1) / 2 * rect.height()};
}

// The source rectangle of `size` that fills a square, centred.
QRectF coverCrop(QSize size)
{
    // A 1600 x 900 picture gives a square of 900 starting at x = 350, y = 0.
    const qreal side = qMin(size.width(), size.height());
    return {(size.width() - side) / 2, (size.height() - side) / 2, side, side};
}
} // namespace

GyroParallaxCover::GyroParallaxCover(QString url, qreal radius, qreal depth, QWidget *parent)
    : QWidget(parent), m_url(std::move(url)), m_radius(radius), m_depth(depth)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_sensor = Accelerometer::open();
    // Without a sensor no readings come, and the cover keeps its starting tilt.
    if (m_sensor) {
        connect(m_sensor.get(), &Accelerometer::reading, this, [this](AccelerometerReading r) { onReading(r); });
        m_sensor->start(kSamplingPeriodUs);
    }
    if (!m_url.isEmpty()) {
        // Loads through the image cache; this view draws the picture itself.
        m_image = new NetworkImage(this);
        m_image->hide();
        m_image->setDecodeMaxSide(kMaxDecodeSide);
        // Connected before the URL is set, so no state change caused by setting it is missed.
        connect(m_image, &NetworkImage::stateChanged, this, [this]() { update(); });
        m_image->setUrl(m_url);
    }
}

GyroParallaxCover::~GyroParallaxCover()
{
    if (m_sensor)
        m_sensor->stop();
}

QPointF GyroParallaxCover::tiltFor(const AccelerometerReading &reading, qreal depth)
{
    // Each axis is scaled by 9.8 and limited to -1..1. The vertical one is then shifted by 0.35,
    // so y = 3.43 means no vertical tilt. With depth 0.1, x = 4.9 and y = 9.8 give (-0.05, 0.065).
    // The second clamp matters for y near -9.8, where the shift would reach -1.35.
    const qreal ax = std::clamp(reading.x / 9.8, -1.0, 1.0);
    const qreal ay = std::clamp(reading.y / 9.8, -1.0, 1.0);
    return {-ax * depth, std::clamp(ay - 0.35, -1.0, 1.0) * depth};
}

void GyroParallaxCover::onReading(const AccelerometerReading &reading)
{
    // NaN would pass through the clamps and, never being equal to itself, make every later
    // comparison with the stored tilt or frame key fail.
    if (!std::isfinite(reading.x) || !std::isfinite(reading.y))
        return;
    const QPointF tilt = tiltFor(reading, m_depth);
    // An unchanged tilt needs no repaint; a changed one costs a whole new frame.
    if (tilt.x() == m_h && tilt.y() == m_v)
        return;
    m_h = tilt.x();
    m_v = tilt.y();
    update();
}

GyroParallaxCover::Look GyroParallaxCover::lookFor(qreal h, qreal v)
{
    Look look;
    // The two glows move in opposite directions, which gives the impression of depth: h = 0.1 puts
    // the cyan one 4 to the right with alpha 0.45 and the pink one 3 to the left.
    look.cyanGlow = Painting::withAlpha(QColor(0x7D, 0xD3, 0xFC), std::abs(h) + 0.35);
    look.cyanOffset = {40 * h, 40 * v};
    look.pinkGlow = Painting::withAlpha(QColor(0xF4, 0x72, 0xB6), std::abs(v) * 0.3 + 0.2);
    look.pinkOffset = {-30 * h, -24 * v};
    look.rimBorder = Painting::withAlpha(Qt::white, std::abs(h) * 0.25 + 0.18);
    // At rest the rim gradient runs from corner to corner. With h = 0.1 its start moves by 0.2 and
    // its end by 0.1, so the light slides across the cover.
    look.rimFrom = {QPointF(2 * h - 1, 2 * v - 1), QPointF(h + 1, v + 1)};
    look.sheenFrom = {QPointF(3 * h - 0.8, -1), QPointF(2 * v + 0.8, 1)};
    return look;
}

// Six x positions measured from the cover's left edge, 0.14 of the width apart: for width 200 at
// rest they are 30, 58, 86, 114, 142 and 170. Tilt moves them all by the same 40 * h.
std::array<qreal, 6> GyroParallaxCover::streakStarts(qreal h, qreal width)
{
    std::array<qreal, 6> xs{};
    for (int i = 0; i < 6; ++i)
        xs[size_t(i)] = (0.15 + 0.14 * i) * width + 40 * h;
    return xs;
}

QTransform GyroParallaxCover::tiltTransform(qreal h, qreal v, QPointF centre)
{
    // Perspective, then a turn about x by v, then about y by h, applied to
    // points in the cover's plane (z = 0) measured from the centre.
    const qreal ch = std::cos(h), sh = std::sin(h), cv = std::cos(v), sv = std::sin(v);
    // QTransform multiplies row vectors, so the rows hold what x, y and the constant add to the
    // result. The third column is the perspective divisor, 1 + kPerspective * z, where z is the
    // point's depth after the turn. With h = v = 0 this is the identity.
    const QTransform turn(ch, sv * sh, -kPerspective * cv * sh, //
                          0, cv, kPerspective * sv,              //
                          0, 0, 1);
    // The leftmost factor applies first: the centre moves to the origin, the turn happens there,
    // and the centre moves back.
    return QTransform::fromTranslate(-centre.x(), -centre.y()) * turn * QTransform::fromTranslate(centre.x(), centre.y());
}

void GyroParallaxCover::paintFace(QPainter &p, const QRectF &square) const
{
    const Look look = lookFor(m_h, m_v);
    const QPainterPath shape = Painting::roundedRect(square, m_radius);
    p.save();
    p.setClipPath(shape);

    // The picture, or the dark gradient without one.
    const QImage image = m_image && m_image->state() == NetworkImage::State::Loaded ? m_image->image() : QImage();
    // The gradient also stands in while the picture is loading or after a failed load.
    if (!image.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(square, image, coverCrop(image.size()));
    } else {
        p.fillRect(square, Painting::linearGradient(square.topLeft(), square.bottomRight(),
                                                    {QColor(0xFF1E3A5F), QColor(0xFF0F172A)}));
    }

    // The sheen: a soft-light wash and six streaks.
    const QColor clear(0, 0, 0, 0);
    p.setCompositionMode(QPainter::CompositionMode_SoftLight);
    p.fillRect(square, Painting::linearGradient(aligned(square, look.sheenFrom[0]), aligned(square, look.sheenFrom[1]),
                                                {clear, QColor(0x66A5F3FC), QColor(0x44F0ABFC), clear}));
    // Back to normal blending, or the streaks and the rim would be soft-lit too.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QPen(QColor(0x33FFFFFF), 1));
    for (qreal x : streakStarts(m_h, square.width())) {
        const qreal left = square.left() + x;
        // The lower end shifts with v, so the streaks lean as the cover tilts up or down.
        p.drawLine(QPointF(left, square.top()), QPointF(left + 20 * m_v, square.bottom()));
    }

    // The rim: a light gradient and a thin border.
    p.fillPath(shape, Painting::linearGradient(aligned(square, look.rimFrom[0]), aligned(square, look.rimFrom[1]),
                                               {Painting::withAlpha(Qt::white, 0.22), clear,
                                                Painting::withAlpha(QColor(0xFF67E8F9), 0.12), clear},
                                               {0, 0.35, 0.55, 1.0}));
    p.setPen(QPen(look.rimBorder, 1.2));
    p.setBrush(Qt::NoBrush);
    // The inset is half the 1.2 pen width; on the clip edge itself the outer half of the border
    // would be cut away. The radius shrinks by the same amount to keep the corners concentric.
    p.drawPath(Painting::roundedRect(square.adjusted(0.6, 0.6, -0.6, -0.6), qMax<qreal>(0, m_radius - 0.6)));
    p.restore();
}

// The face alone, without glows or turn, at one image pixel per unit.
QImage GyroParallaxCover::renderFace(int side) const
{
    QImage face(QSize(side, side), QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::transparent);
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    paintFace(p, QRectF(0, 0, side, side));
    return face;
}

QImage GyroParallaxCover::renderFrame(int side, int margin, qreal dpr) const
{
    const int full = side + 2 * margin;
    // The image is sized in device pixels, and the ratio set next lets the painting below stay in
    // logical units.
    QImage frame(QSize(full, full) * dpr, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(dpr);
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(margin, margin, side, side);
    const Look look = lookFor(m_h, m_v);
    const QPainterPath shape = Painting::roundedRect(square, m_radius);
    Painting::drawShadow(p, shape, look.cyanGlow, 28, look.cyanOffset, 2);
    Painting::drawShadow(p, shape, look.pinkGlow, 36, look.pinkOffset);
    if (m_glowRoom < margin) {
        // The glows fade out before the edges of the view rather than
        // ending in a hard line there.
        const qreal edge = margin - m_glowRoom;
        const qreal band = qMax<qreal>(m_radius, m_glowRoom * 0.6);
        // DestinationIn multiplies what is already drawn by the alpha of the fill. With margin 80,
        // glow room 30 and radius 20, edge is 50 and band 20: the glow is gone up to 50 and whole
        // again from 70.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        auto fade = [&p](QRectF rect, QPointF from, QPointF to) {
            QLinearGradient g(from, to);
            g.setColorAt(0, Qt::transparent);
            g.setColorAt(1, Qt::black);
            p.fillRect(rect, g);
        };
        const qreal far = full - edge;
        fade(QRectF(0, 0, full, edge + band), QPointF(0, edge), QPointF(0, edge + band));
        fade(QRectF(0, far - band, full, full - far + band), QPointF(0, far), QPointF(0, far - band));
        fade(QRectF(0, 0, edge + band, full), QPointF(edge, 0), QPointF(edge + band, 0));
        fade(QRectF(far - band, 0, full - far + band, full), QPointF(far, 0), QPointF(far - band, 0));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // Drawn after the fade, so the face itself keeps its full strength where the band reaches
    // under it.
    paintFace(p, square);
    return frame;
}

void GyroParallaxCover::setGlowRoom(int room)
{
    // The frame's margin is fixed at kGlowRoom, so more room than that could not be filled.
    room = qBound(0, room, kGlowRoom);
    if (room == m_glowRoom)
        return;
    m_glowRoom = room;
    update();
}

void GyroParallaxCover::paintEvent(QPaintEvent *)
{
    const int side = qMin(width(), height()) - 2 * m_glowRoom;
    if (side <= 0)
        return;
    const qreal dpr = devicePixelRatioF();
    const NetworkImage::State state = m_image ? m_image->state() : NetworkImage::State::Empty;
    // Holds the changing values the frame is drawn from. A new input to the painting has to join
    // this key, or the old frame would stay on screen.
    const FrameKey key{side, dpr, m_h, m_v, int(state), m_glowRoom};
    if (key != m_frameKey || m_frame.isNull()) {
        m_frame = renderFrame(side, kGlowRoom, dpr);
        m_frameKey = key;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre(width() / 2.0, height() / 2.0);
    if (m_h != 0 || m_v != 0)
        p.setTransform(tiltTransform(m_h, m_v, centre));
    // The frame has the full kGlowRoom margin whatever the glow room is, so it can overhang the
    // view: in a 300 px view with room 30, side is 240 and the 400 px frame starts at -50, just
    // where the fade has reached zero.
    p.drawImage(QPointF(centre.x() - side / 2.0 - kGlowRoom, centre.y() - side / 2.0 - kGlowRoom), m_frame);
}
