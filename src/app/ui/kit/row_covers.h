#pragma once
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

class ImageCache;

// The covers of a painted list's rows, through the image cache. A row
// painter asks for a URL while it paints: a loaded cover comes back at once;
// otherwise the load starts (once per URL) and a null image comes back, and
// `loaded` is emitted when the cover is there, so the list can repaint. A URL
// that cannot be had is not asked for again.
class RowCovers : public QObject {
    Q_OBJECT
public:
    // Covers are decoded no larger than this on a side.
    explicit RowCovers(int maxSide, QObject *parent = nullptr);

    // The cover at `url` when it is loaded; else a null image (an empty URL
    // or one that failed stays null).
    QImage image(const QString &url);
    bool failed(const QString &url) const { return m_failed.contains(url); }
    int loadedCount() const { return int(m_images.size()); }

Q_SIGNALS:
    void loaded(const QString &url);

private:
    static QCoro::Task<> load(QPointer<RowCovers> self, ImageCache *cache, QString url, int maxSide);

    int m_maxSide;
    QHash<QString, QImage> m_images;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
};
