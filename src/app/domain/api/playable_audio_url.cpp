/*
 * Chooses a track's stream address by matching substrings of its URL, and the order of the tests
 * matters: an existing stream path skips all rerouting, and the remote proxy is tried before the
 * per-track stream.
 */
#include "domain/api/playable_audio_url.h"

#include <QByteArray>

QString playableAudioUrl(const QString &base, const Track &track, bool eco)
{
    const QString url = eco && track.ecoAudioUrl && !track.ecoAudioUrl->isEmpty() ? *track.ecoAudioUrl : track.audioUrl;
    if (url.isEmpty())
        return QString();
    const QString lower = url.toLower();
    const bool startsWithHttp = url.startsWith(QLatin1String("http"));
    if (!lower.contains(QLatin1String("/api/stream/"))) {
        // The Jamendo catalogue (its storage hosts are under the same domain).
        const bool external = lower.contains(QLatin1String("jamendo.com")) || lower.contains(QLatin1String("/mp32"))
                              || lower.contains(QLatin1String("/mp31"));
        // An http address that contains the base or "/media/" does not count as foreign.
        const bool foreign = startsWithHttp && !lower.contains(QLatin1String("/media/")) && !lower.contains(base.toLower());
        if (external || (foreign && track.id <= 0)) {
            const QByteArray encoded = url.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            return base + QStringLiteral("/api/stream/remote?b64=") + QString::fromLatin1(encoded);
        }
        if (foreign)
            return base + QStringLiteral("/api/stream/tracks/") + QString::number(track.id);
    }
    return startsWithHttp ? url : base + url;
}
