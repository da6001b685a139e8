/*
 * Turns raw requests into checked values for the route handlers, builds their JSON error replies
 * and compares texts for searches. The functions share no state, and bad input comes back as a
 * fallback or an empty result that the handler must turn into a reply. For a search, the caller
 * runs the query through searchKey() once and passes that key on; matches() folds only the text
 * side, so an unfolded query could miss.
 */
#include "route_support.h"

#include <QJsonDocument>
#include <QUrl>

namespace DevHttp {

FakeResponse failure(int status, const QString &detail) { return FakeResponse::json(QJsonObject{{QStringLiteral("detail"), detail}}, status); }

FakeResponse notFound() { return failure(404, QStringLiteral("Not found")); }

int limitOf(const RecordedRequest &request, int fallback, int max)
{
    bool ok = false;
    const int limit = request.queryValue(QStringLiteral("limit")).trimmed().toInt(&ok);
    if (!ok || limit < 1)
        return std::min(fallback, max);
    return std::min(limit, max);
}

std::optional<QJsonObject> bodyObject(const RecordedRequest &request, qsizetype maxBytes)
{
    // Checked before parsing, so an oversized body costs no parsing work.
    if (request.body.size() > maxBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString lastSegment(const RecordedRequest &request)
{
    return QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), -1).toUtf8());
}

QString searchKey(const QString &text)
{
    // Decomposition splits "é" into "e" and a combining mark, which the loop then drops. Without
    // it the accented letter would be one character and would stay.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded();
}

// QString::contains() is true for an empty string, so without the first test an empty key would
// match every text.
bool matches(const QString &text, const QString &key) { return !key.isEmpty() && searchKey(text).contains(key); }

bool trackMatches(const QJsonObject &track, const QString &key)
{
    return matches(track.value(QStringLiteral("title")).toString(), key) || matches(track.value(QStringLiteral("artist_name")).toString(), key)
        || matches(track.value(QStringLiteral("album_title")).toString(), key);
}

QJsonArray firstOf(const QJsonArray &list, int limit)
{
    QJsonArray out;
    for (qsizetype i = 0; i < list.size() && i < limit; ++i)
        out.append(list.at(i));
    return out;
}

} // namespace DevHttp
