#pragma once
#include "domain/local/local_media_enrichment.h"
#include "domain/local/local_media_item.h"
#include "domain/local/lyrics_result.h"
#include "domain/local/subtitle_result.h"
#include "platform/observable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The lyrics and subtitle file found for the item the local player screen
// shows. One item at a time: binding another one clears everything first.
// A lookup that finishes after a newer one started (for another item, or a
// newer lookup of the same kind) is dropped, so an older item's result never
// replaces the current one's. No operation fails towards its caller, and each
// loading flag is cleared by the lookup that set it last.
class LocalEnrichmentState : public Observable {
    Q_OBJECT
public:
    // The note for a video without a sidecar subtitle file.
    static const QString kNoSidecarMessage;
    // The note after an online subtitle download that cannot be made.
    static const QString kNoSubtitleKeyMessage;

    // Asks the LRCLIB service at LocalMediaEnrichment::defaultLrclibBase().
    explicit LocalEnrichmentState(QObject *parent = nullptr);
    explicit LocalEnrichmentState(QString lrclibBase, QObject *parent = nullptr);
    ~LocalEnrichmentState() override;

    LocalMediaEnrichment &service() { return *m_service; }

    const std::optional<LyricsResult> &lyrics() const { return m_lyrics; }
    const std::optional<SubtitleResult> &subtitle() const { return m_subtitle; }
    bool loadingLyrics() const { return m_loadingLyrics; }
    bool loadingSubs() const { return m_loadingSubs; }
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<QString> &boundPath() const { return m_boundPath; }

    // Looks up the lyrics, then the subtitle file, of `item`. Nothing happens
    // when it is the bound item and something was found for it already.
    QCoro::Task<> bindItem(LocalMediaItem item);
    // Asks LRCLIB with the item's artist, title and duration; the answer
    // replaces the lyrics held, also when it is none.
    QCoro::Task<> scrapeLyricsOnline(LocalMediaItem item);
    // Tries the online subtitle service; drops a subtitle found before.
    QCoro::Task<> downloadSubtitles(LocalMediaItem item);

private:
    QCoro::Task<> loadSubtitles(LocalMediaItem item, quint64 generation);

    std::unique_ptr<LocalMediaEnrichment> m_service;
    std::optional<LyricsResult> m_lyrics;
    std::optional<SubtitleResult> m_subtitle;
    bool m_loadingLyrics = false;
    bool m_loadingSubs = false;
    std::optional<QString> m_message;
    std::optional<QString> m_boundPath;

    // Bumped by each binding that looks again, and by each lookup of lyrics
    // or subtitles; a lookup writes only while its number is still current.
    quint64 m_itemGeneration = 0;
    quint64 m_lyricsGeneration = 0;
    quint64 m_subsGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
