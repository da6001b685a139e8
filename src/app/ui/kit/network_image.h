#pragma once
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class ImageCache;

// An image from a URL, through the image cache: cropped to fill the widget
// (centred), inside rounded corners. While it loads, the placeholder shows;
// without a URL, or when the image cannot be had, the fallback shows (the
// placeholder when no fallback is set). Both default to a plain rounded box
// in the palette's mid colour.
class NetworkImage : public QWidget {
    Q_OBJECT
public:
    enum class State { Empty, Loading, Loaded, Failed };
    Q_ENUM(State)

    explicit NetworkImage(QWidget *parent = nullptr);
    ~NetworkImage() override;

    // Starts loading `url` (an empty text shows the fallback). Setting the
    // same URL again does nothing.
    void setUrl(const QString &url);
    QString url() const { return m_url; }
    // Fits the whole image inside the widget, centred, instead of cropping it
    // to fill; the sides it leaves stay clear.
    void setContain(bool contain);
    void setRadius(qreal radius);
    qreal radius() const { return m_radius; }
    // The cache to load through (default: the app's).
    void setCache(ImageCache *cache) { m_cache = cache; }
    // Scales images down at decode time so that neither side exceeds this (0: off).
    void setDecodeMaxSide(int pixels) { m_decodeMaxSide = pixels; }
    // Widgets shown while loading and on failure; the image takes them.
    void setPlaceholder(QWidget *placeholder);
    void setFallback(QWidget *fallback);
    void setPlaceholderColor(const QColor &color);

    State state() const { return m_state; }
    QImage image() const { return m_image; }

Q_SIGNALS:
    void stateChanged(NetworkImage::State state);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QCoro::Task<> loadInto(QPointer<NetworkImage> self, ImageCache *cache, QString url, int maxSide,
                                  quint64 generation);
    void setState(State state);
    void syncChildren();

    QString m_url;
    QImage m_image;
    QPixmap m_scaled; // m_image cropped and scaled to the current size
    ImageCache *m_cache = nullptr;
    QWidget *m_placeholder = nullptr;
    QWidget *m_fallback = nullptr;
    QColor m_placeholderColor;
    qreal m_radius = 0;
    bool m_contain = false;
    int m_decodeMaxSide = 0;
    quint64 m_generation = 0;
    State m_state = State::Empty;
};
