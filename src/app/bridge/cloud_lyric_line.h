#pragma once
#include "platform/json.h"

#include <QString>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;

// The lyric line the host shows for the cloud track: the lines of the
// track's lyrics document (from the lyrics cache, else fetched once in the
// background) and the line at the current position. A track without lyrics,
// or whose lookup failed, is not looked up again until the track changes or
// the line is cleared; a lookup never holds back the caller.
class CloudLyricLine {
public:
    CloudLyricLine() = default;
    CloudLyricLine(const CloudLyricLine &) = delete;
    CloudLyricLine &operator=(const CloudLyricLine &) = delete;
    ~CloudLyricLine();

    // The lookup language and UI language of the lyrics documents.
    static inline const QString kLang = QStringLiteral("auto");
    static inline const QString kUiLang = QStringLiteral("zh");

    // Brings the line up to date for track `trackId` (0: none) at
    // `positionMs`. A track not seen before empties the line and reads the
    // cache; on a miss a fetch starts in the background. Without an API
    // client the line is emptied.
    void update(ApiClient *api, qint64 trackId, qint64 positionMs);
    // Forgets the track, its lines and its line; a lookup still running is
    // dropped when it ends.
    void clear();

    const QString &line() const { return m_line; }
    std::optional<qint64> trackId() const { return m_trackId; }
    const JsonList &lines() const { return m_lines; }
    bool lookupRunning() const { return m_running; }

    // Called when a background fetch brought lines for the current track.
    std::function<void()> onLinesArrived;

    // The text of the line active at `positionMs`: its "text", else its
    // "original", trimmed; empty before the first line or without lines.
    static QString lineAt(const JsonList &lines, qint64 positionMs);

private:
    static QCoro::Task<> fetchLines(ApiClient *api, qint64 trackId, quint64 generation, std::shared_ptr<CloudLyricLine *> self);
    void takeLines(const JsonMap &document);

    std::optional<qint64> m_trackId;
    JsonList m_lines;
    QString m_line;
    bool m_running = false;
    // Counts the track changes and clears; a fetch keeps its result only
    // while it is still the same.
    quint64 m_generation = 0;
    // Points at this object while it lives; fetches check it after awaiting.
    std::shared_ptr<CloudLyricLine *> m_self = std::make_shared<CloudLyricLine *>(this);
};
