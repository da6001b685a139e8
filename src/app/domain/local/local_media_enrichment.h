#pragma once
#include "domain/local/local_media_item.h"
#include "domain/local/lyrics_result.h"
#include "domain/local/subtitle_result.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;

// Finds lyrics and subtitles for local media: lyrics in a sidecar file beside
// the media file or else in the public LRCLIB service, subtitles in a sidecar
// file beside a video. File work runs on a worker thread; the LRCLIB requests
// go through one HTTP client of this service, each limited to 20 s. None of
// the operations fails towards its caller: what cannot be found gives none.
class LocalMediaEnrichment {
public:
    using Query = QList<QPair<QString, QString>>;

    static constexpr qint64 kRequestTimeoutMs = 20000;
    // LRCLIB replies larger than this are given up.
    static constexpr qint64 kMaxReplyBytes = 4 * 1024 * 1024;
    static constexpr char kUserAgent[] = "CalimoraMusic/0.1";
    static constexpr char kPublicLrclibBase[] = "https://lrclib.net";

    // The LRCLIB service to ask: CLM_LRCLIB_BASE from the environment when
    // set, else the public service.
    static QString defaultLrclibBase();

    explicit LocalMediaEnrichment(QString lrclibBase = defaultLrclibBase());
    ~LocalMediaEnrichment();
    LocalMediaEnrichment(const LocalMediaEnrichment &) = delete;
    LocalMediaEnrichment &operator=(const LocalMediaEnrichment &) = delete;

    const QString &lrclibBase() const { return m_base; }

    // The first sidecar lyrics file that can be read as text; else LRCLIB
    // with the item's artist and title (no duration).
    QCoro::Task<std::optional<LyricsResult>> loadLyrics(LocalMediaItem item);

    // Asks LRCLIB's /api/get and, when it answers 404, /api/search. None for
    // any failure, an empty record or an empty search.
    QCoro::Task<std::optional<LyricsResult>> fetchLrclib(std::optional<QString> artist, QString title,
                                                         std::optional<qint64> durationSec = std::nullopt);

    // The first sidecar subtitle file of the item.
    QCoro::Task<std::optional<SubtitleResult>> loadLocalSubtitle(LocalMediaItem item);

    // Online subtitles: this build has no OpenSubtitles key, so this gives
    // none and sends nothing.
    QCoro::Task<std::optional<SubtitleResult>> downloadOpenSubtitles(LocalMediaItem item);

    // The URL of an LRCLIB path with its query, values percent-encoded.
    QUrl lrclibUrl(const QString &path, const Query &query) const;

private:
    struct Reply {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<Reply> get(QString path, Query query);

    QString m_base;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
