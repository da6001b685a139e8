/*
 * Keeps the lyric lines of one track and picks the one for the playback position. A new track id
 * drops the old state, tries the cache and, if that gives no lines, starts a detached fetch that
 * writes back later; the generation number decides whether its result still counts. Arrived lines
 * do not change the current line by themselves: the next update recomputes it.
 */
#include "bridge/cloud_lyric_line.h"

#include "domain/api/api_client.h"
#include "domain/api/lyrics_service.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"


// Running fetches share ownership of this cell, so after their await they find null in it instead
// of a dangling pointer.
CloudLyricLine::~CloudLyricLine() { *m_self = nullptr; }

void CloudLyricLine::clear()
{
    m_trackId.reset();
    m_lines = JsonList();
    m_line.clear();
    m_running = false;
    // A fetch for track 5 started at generation 1 finds 2 after a clear and drops its result, even
    // if track 5 is current again by then.
    ++m_generation;
}

void CloudLyricLine::update(ApiClient *api, qint64 trackId, qint64 positionMs)
{
    if (!api || trackId == 0) {
        clear();
        return;
    }
    if (m_trackId != trackId) {
        clear();
        m_trackId = trackId;
        try {
            if (const std::optional<JsonMap> cached = LyricsService::readCache(trackId, kLang, kUiLang))
                takeLines(*cached);
        } catch (...) {
            logSetAside(lcDesktop, "Reading the cached lyrics for the host");
        }
        if (m_lines.isEmpty()) {
            // Set before the start, because a QCoro task runs at once up to its first suspension
            // and may already reset the flag itself.
            m_running = true;
            fireAndForget(fetchLines(api, trackId, m_generation, m_self));
        }
    }
    m_line = lineAt(m_lines, positionMs);
}

void CloudLyricLine::takeLines(const JsonMap &document)
{
    const JsonValue lines = document.value(QStringLiteral("lines"));
    m_lines = lines.isArray() ? lines.toArray() : JsonList();
}

QCoro::Task<> CloudLyricLine::fetchLines(ApiClient *api, qint64 trackId, quint64 generation, std::shared_ptr<CloudLyricLine *> self)
{
    JsonMap document;
    bool fetched = false;
    try {
        document = co_await LyricsService::fetch(api, kLang, trackId, kUiLang);
        fetched = true;
    } catch (...) {
        // Remembered as a track without lyrics until the track changes.
        logSetAside(lcDesktop, "Fetching the lyrics of the host's lyric line");
    }
    CloudLyricLine *line = *self;
    if (!line || line->m_generation != generation)
        co_return; // gone, or the track changed meanwhile
    line->m_running = false;
    if (!fetched)
        co_return;
    line->takeLines(document);
    if (!line->m_lines.isEmpty() && line->onLinesArrived)
        line->onLinesArrived();
}

QString CloudLyricLine::lineAt(const JsonList &lines, qint64 positionMs)
{
    if (lines.isEmpty())
        return {};
    const int index = LyricsService::activeIndex(positionMs, lines);
    if (index < 0 || index >= lines.size())
        return {};
    const JsonMap line = lines.at(index).toMap();
    const QString textKey = QStringLiteral("text");
    // A "text" key that is present wins even when its value is null or empty; "original" is used
    // only when the key is absent.
    const JsonValue value = line.contains(textKey) ? line.value(textKey) : line.value(QStringLiteral("original"));
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isInteger())
        text = QString::number(value.toInteger());
    else if (value.isDouble())
        text = QString::number(value.toDouble());
    else if (value.isBool())
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return text.trimmed();
}
