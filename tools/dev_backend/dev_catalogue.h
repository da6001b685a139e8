#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The development backend's catalogue: artists, albums, channels and tracks,
// with audio and covers generated into a data folder on first start.
class DevCatalogue {
public:
    // `base` is the backend's own URL, for absolute media links.
    DevCatalogue(QString dataDir, QString base);

    // Generates any media file that is missing. False when ffmpeg fails.
    bool prepareMedia();

    const QString &dataDir() const { return m_dataDir; }
    const QString &base() const { return m_base; }
    QString audioPath(qint64 trackId) const;
    QString coverPath(const QString &name) const;

    const QJsonArray &tracks() const { return m_tracks; }
    const QJsonArray &albums() const { return m_albums; }
    const QJsonArray &channels() const { return m_channels; }
    const QJsonArray &artists() const { return m_artists; }
    QJsonObject track(qint64 id) const;
    QJsonObject album(qint64 id) const;
    QJsonObject channel(const QString &slug) const;
    QJsonArray tracksOfAlbum(qint64 albumId) const;
    QJsonArray tracksOfChannel(const QString &slug) const;

private:
    QString m_dataDir;
    QString m_base;
    QJsonArray m_artists;
    QJsonArray m_albums;
    QJsonArray m_channels;
    QJsonArray m_tracks;
};
