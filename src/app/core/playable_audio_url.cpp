/*
 * Chooses between a track's normal and low-bitrate URL, then decides whether it goes through a
 * backend stream route. Matching is done on a lowercase copy, while the result is built from the
 * original text. A track without any URL gives an empty string.
 */
#include "playable_audio_url.h"

#include <QByteArray>

QString playableAudioUrl(const QString &base, const Track &track, bool eco)
{
    QString url = track.audioUrl;
    if (eco && track.ecoAudioUrl && !track.ecoAudioUrl->isEmpty())
        url = *track.ecoAudioUrl;
    if (url.isEmpty())
        return QString();

    const QString lower = url.toLower();
    if (!lower.contains(QLatin1String("/api/stream/"))) {
        // Tracks of the Jamendo catalogue (its storage host included) and its
        // mp3 endpoints.
        const bool externalCatalogue = lower.contains(QLatin1String("jamendo.com")) || lower.contains(QLatin1String("/mp32"))
                                       || lower.contains(QLatin1String("/mp31"));
        const bool foreign = url.startsWith(QLatin1String("http")) && !lower.contains(QLatin1String("/media/"))
                             && !lower.contains(base.toLower());
        // A foreign URL with a positive id is asked for by that id, so id 42 gives
        // "/api/stream/tracks/42". Without one, the URL itself has to travel.
        if (externalCatalogue || (foreign && track.id <= 0)) {
            // The URL-safe alphabet without padding keeps "+", "/" and "=" out of the query value.
            const QByteArray b64 = url.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            return base + QStringLiteral("/api/stream/remote?b64=") + QString::fromLatin1(b64);
        }
        if (foreign)
            return base + QStringLiteral("/api/stream/tracks/") + QString::number(track.id);
    }
    if (url.startsWith(QLatin1String("http")))
        return url;
    return base + url;
}
