#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

class DevCatalogue;

// Each account's own collection on the development backend (playlists, play
// history, own albums), as the other route groups see it.
namespace DevLibrary {
// Records that an account played a track; ids outside the catalogue and
// signed-out plays (user 0) are ignored.
void recordPlay(const DevCatalogue &catalogue, qint64 userId, qint64 trackId);
// The catalogue ids of the account's plays, oldest first (with the few
// earlier plays a new account starts with); empty for user 0.
QList<qint64> playedTrackIds(const DevCatalogue &catalogue, qint64 userId);
// The catalogue albums the account owns, with the account as their owner.
QJsonArray albumsOf(const DevCatalogue &catalogue, qint64 userId);
// Makes an ordinary playlist of the account holding `trackIds` (catalogue
// ids, already checked) and gives its summary; empty when the account has
// as many playlists as it may, or for user 0.
QJsonObject createPlaylist(const DevCatalogue &catalogue, qint64 userId, const QString &title, const QList<qint64> &trackIds);
} // namespace DevLibrary
