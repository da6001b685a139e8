#pragma once
#include "domain/playback/local_media_engine.h"
#include "platform/completer.h"

#include <QMap>
#include <QString>

#include <memory>
#include <optional>

class LocalVideoController;
class MpvHandle;

// The local player's engine on embedded libmpv (locked down by MpvHandle:
// only local files and http(s) streams are opened).
class MpvMediaEngine : public LocalMediaEngine {
    Q_OBJECT
public:
    // `options` add to or override the engine's configuration (for example
    // {"vo", "null"}, {"ao", "pcm"}). Fails with StateError when libmpv
    // cannot be created.
    explicit MpvMediaEngine(const QMap<QString, QString> &options = {}, QObject *parent = nullptr);
    ~MpvMediaEngine() override;

    MpvHandle *handle() const { return m_mpv.get(); }

    bool isNativeMpv() const override { return true; }
    LocalVideoController *videoController() override { return m_video.get(); }

    QCoro::Task<> open(QStringList medias, int startIndex, bool play) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seek(qint64 positionMs) override;
    QCoro::Task<> setRate(double rate) override;
    QCoro::Task<> setVolume(double percent) override;
    QCoro::Task<> setPlaylistMode(PlaylistMode mode) override;
    QCoro::Task<> jump(int index) override;
    QCoro::Task<> next() override;
    QCoro::Task<> previous() override;
    QCoro::Task<> syncPlaylist(QStringList medias, int index) override;
    QCoro::Task<> setEngineProperty(QString name, QString value) override;
    QCoro::Task<> selectTrack(LocalMediaTrack track) override;
    QCoro::Task<> addSubtitle(QString uri) override;

    bool playing() const override { return m_playing; }
    qint64 positionMs() const override;
    qint64 durationMs() const override;
    Playlist playlist() const override;

private:
    void onProperty(const QString &name, const QVariant &value);
    void onFileStarted(qint64 entry);
    void onFileLoaded();
    void onFileEnded(int reason, int error, qint64 entry);
    void updatePlaying();
    void readTracks();
    Playlist playlistFrom(const QVariantList &entries, int index) const;
    static void check(int rc, const QString &what);
    void set(const QString &name, const QVariant &value, const QString &what);
    void run(const QStringList &args);

    struct OpenWait {
        qint64 entry = 0;
        QString media;
        Completer<> done;
    };

    std::unique_ptr<MpvHandle> m_mpv;
    std::unique_ptr<LocalVideoController> m_video;
    bool m_pause = false;
    bool m_idle = true;
    bool m_playing = false;
    bool m_endedNaturally = false;
    int m_lastIndex = -1;
    qint64 m_startedEntry = 0;
    std::optional<OpenWait> m_wait;
    LocalMediaTracks m_tracks;
    LocalMediaTrackSelection m_selection;
    // The last reported values, so that stream updates need no round trip
    // to the engine.
    QVariantList m_trackList;
    QVariant m_vid, m_aid, m_sid;
    QVariantList m_playlistNode;
    int m_playlistPos = -1;
    // What was last set, so that unchanged settings cost nothing.
    QMap<QString, QString> m_setProperties;
    std::optional<double> m_speed;
    std::optional<double> m_volume;
    std::optional<PlaylistMode> m_mode;
};
