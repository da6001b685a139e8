#pragma once
#include "fake_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// Small pieces the development backend's route groups share: error replies,
// query limits, path segments and the text matching of searches.
namespace DevHttp {

FakeResponse failure(int status, const QString &detail);
FakeResponse notFound();

// The query's `limit` as a count: `fallback` when absent or not a positive
// number, at most `max`.
int limitOf(const RecordedRequest &request, int fallback, int max);

// The request body as a JSON object; none when it is larger than `maxBytes`
// or not an object.
std::optional<QJsonObject> bodyObject(const RecordedRequest &request, qsizetype maxBytes);

// The path's last segment, percent-decoded. Only ever used to look things
// up, never to build a file path.
QString lastSegment(const RecordedRequest &request);

// The form texts are compared in by searches: case folded, accents dropped
// ("Solé" is found by "sole").
QString searchKey(const QString &text);
// Whether `key` (a searchKey) is part of `text`.
bool matches(const QString &text, const QString &key);
// Whether a track map's title, artist name or album title holds `key`.
bool trackMatches(const QJsonObject &track, const QString &key);

// The first `limit` items of a list.
QJsonArray firstOf(const QJsonArray &list, int limit);

} // namespace DevHttp
