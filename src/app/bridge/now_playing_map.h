#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class LocalPlayerState;
class PlayerState;

// One now-playing map for the host, with the signatures that tell whether
// it says anything new: the queue signature, the base signature (all but
// the position) and the full signature (the base one and the position in
// whole seconds).
struct NowPlayingPayload {
    QVariantMap map; // every key but "progressOnly"
    QString queueSignature;
    QString baseSignature;
    QString fullSignature;
};

namespace NowPlayingMap {

// The map of the local player's current item (the player must have one).
NowPlayingPayload local(const LocalPlayerState &player);
// The map of the cloud player's current track (the player must have one);
// `apiBase` goes in front of a relative cover path.
NowPlayingPayload cloud(const PlayerState &player, const QString &apiBase, const QString &lyricLine);

// A cover URL as the host loads it: none for no or an empty URL, an "http…"
// URL unchanged, any other text appended to `apiBase`.
std::optional<QString> artworkUrl(const QString &apiBase, const std::optional<QString> &coverUrl);

// The local sample-rate rule: the engine's output rate, else the selected
// track's; hi-res from 96000 Hz.
bool hiRes(std::optional<int> outputRate, std::optional<int> trackRate);

// "index|count|title·title·…".
QString queueSignature(int index, const QStringList &titles);

} // namespace NowPlayingMap
