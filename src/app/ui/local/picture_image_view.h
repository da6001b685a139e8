#pragma once
#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <memory>

class QThreadPool;

// One picture shown whole, centred, with its file name in a small caption
// at the bottom left; a broken-image sign when the file cannot be decoded.
// The file is decoded on a worker thread; a newer path drops an older decode.
//
// When zoomable (the full-screen view): the wheel and Ctrl+plus / Ctrl+minus
// zoom between fit (1) and kMaxZoom, a drag pans while zoomed, a double-click
// goes back to fit (or zooms in at the pointer when at fit). The picture is
// kept inside the view: it can never be panned out of it.
class PictureImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMaxZoom = 8.0;
    static constexpr double kWheelStep = 1.25;
    // Decoded at most this large on each side (zoom beyond shows larger pixels).
    static constexpr int kDecodeBound = 4096;

    explicit PictureImageView(QWidget *parent = nullptr);
    ~PictureImageView() override;

    void setPath(const QString &path);
    QString path() const { return m_path; }
    void setZoomable(bool zoomable);

    // The decode has finished (either way) for the current path.
    bool isLoaded() const { return m_loaded; }
    bool isBroken() const { return m_loaded && m_image.isNull(); }
    QSize imageSize() const { return m_image.size(); }
    QString caption() const;

    double zoom() const { return m_zoom; }
    // Zooms to `zoom` (clamped) keeping the picture point under `anchor`
    // (view coordinates) in place.
    void setZoom(double zoom, QPointF anchor);
    void setZoom(double zoom) { setZoom(zoom, QRectF(rect()).center()); }
    // The picture's offset from the centred position (clamped).
    QPointF pan() const { return m_pan; }
    void panBy(QPointF delta);
    // Where the picture stands now, in view coordinates.
    QRectF pictureRect() const;

    // The decoders' pool (tests wait on it).
    static QThreadPool &pool();

Q_SIGNALS:
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void startDecode();
    QSizeF fitSize() const;
    void clampPan();

    QString m_path;
    QImage m_image;
    bool m_loaded = false;
    bool m_zoomable = false;
    double m_zoom = 1.0;
    QPointF m_pan;
    bool m_dragging = false;
    QPointF m_dragFrom;
    std::shared_ptr<int> m_generation;
};
