#pragma once
#include <QJsonObject>
#include <QtGlobal>

class DevCatalogue;
struct FakeResponse;
struct RecordedRequest;

// The public playlists that sample users share on the development backend,
// as the per-account playlist routes see them: the path /api/playlists/<id>
// serves both kinds, so those routes hand the public ids over to here.
namespace DevCommunity {
// Whether `id` names one of the public playlists.
bool isPublic(qint64 id);
// The public playlist with its tracks, as seen by `userId` (0: signed out).
QJsonObject playlistWithTracks(const DevCatalogue &catalogue, qint64 id, qint64 userId);
// POST (`like` true) or DELETE /api/playlists/<id>/like: {liked, like_count},
// 401 when signed out, 404 for an id that is not public.
FakeResponse like(const RecordedRequest &request, qint64 id, bool like);
} // namespace DevCommunity
