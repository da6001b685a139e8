#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

// Cover images as files the desktop's media panels can read: one file per
// cover URL, named by the URL's SHA-1, written atomically; only the newest
// few are kept.
class ArtworkCache {
public:
    // `folder` empty: the user's cache folder + "/artwork".
    explicit ArtworkCache(QString folder = {}, int keep = 8);

    const QString &folder() const { return m_folder; }

    // Writes the cover of `url`: the original bytes when they are a known
    // image type, else `image` as PNG. Returns the file's path, or an empty
    // text when it could not be written.
    QString store(const QString &url, const QByteArray &bytes, const QImage &image);

    // Removes the oldest cover files beyond the count kept, never `current`.
    void prune(const QString &current);

private:
    QString m_folder;
    int m_keep;
};
