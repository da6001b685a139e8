#pragma once
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QTransform>
#include <QWidget>

#include <array>
#include <memory>

class Accelerometer;
struct AccelerometerReading;
class NetworkImage;

// A square cover that tilts in perspective with the machine's accelerometer
// and carries a holographic sheen, two coloured glows and a light rim that
// move with the tilt. Without an accelerometer it stays flat.
class GyroParallaxCover : public QWidget {
    Q_OBJECT
public:
    // About fifteen readings a second.
    static constexpr qint64 kSamplingPeriodUs = 66'667;
    static constexpr qreal kPerspective = 0.0016;

    GyroParallaxCover(QString url, qreal radius, qreal depth, QWidget *parent = nullptr);
    ~GyroParallaxCover() override;

    // Room left free around the cover on every side, where its glows
    // fall; the cover is the largest square that fits inside it.
    void setGlowRoom(int room);
    int glowRoom() const { return m_glowRoom; }

    // Horizontal tilt h (about the vertical axis) and vertical tilt v (about
    // the horizontal axis), in radians.
    qreal tiltH() const { return m_h; }
    qreal tiltV() const { return m_v; }
    // Whether readings come (the machine has an accelerometer).
    bool listening() const { return m_sensor != nullptr; }

    // The tilt a reading gives: (h, v).
    static QPointF tiltFor(const AccelerometerReading &reading, qreal depth);

    // What the tilt decides besides the rotation.
    struct Look {
        QColor cyanGlow;
        QPointF cyanOffset;
        QColor pinkGlow;
        QPointF pinkOffset;
        QColor rimBorder;
        std::array<QPointF, 2> rimFrom; // gradient ends, as alignment points
        std::array<QPointF, 2> sheenFrom;
    };
    static Look lookFor(qreal h, qreal v);
    // The x of the six sheen streaks at their top on a face `width` wide.
    static std::array<qreal, 6> streakStarts(qreal h, qreal width);

    // Maps the flat cover to its tilted place, about `centre`.
    static QTransform tiltTransform(qreal h, qreal v, QPointF centre);

    // The flat face, `side` pixels square at the current tilt: the picture,
    // the sheen and the rim, clipped to the rounded corners.
    QImage renderFace(int side) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onReading(const AccelerometerReading &reading);
    void paintFace(QPainter &painter, const QRectF &square) const;
    // The face with its glows, `margin` pixels of room around it.
    QImage renderFrame(int side, int margin, qreal dpr) const;

    QString m_url;
    qreal m_radius;
    qreal m_depth;
    int m_glowRoom = 0;
    qreal m_h = 0;
    qreal m_v = 0;
    std::unique_ptr<Accelerometer> m_sensor;
    NetworkImage *m_image = nullptr;

    // What a frame depends on besides what never changes.
    struct FrameKey {
        int side = 0;
        qreal dpr = 0;
        qreal h = 0;
        qreal v = 0;
        int imageState = -1;
        int glowRoom = 0;
        bool operator==(const FrameKey &) const = default;
    };

    // The last frame drawn and what it was drawn for.
    QImage m_frame;
    FrameKey m_frameKey;
};
