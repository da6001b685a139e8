/*
 * Runs the lyrics and subtitle lookups as coroutines and publishes what they find through
 * notifyListeners. A lookup takes a number from a counter before it waits and compares it
 * afterwards; a mismatch means that newer work owns the result and the loading flag, so it leaves
 * without writing. Binding an item looks for lyrics first and subtitles second, while the two
 * online requests run on their own but draw on the same counters. Exceptions end in the log, and
 * for subtitles also in the message.
 */
#include "state/local_enrichment_state.h"

#include "platform/errors.h"
#include "platform/log.h"

const QString LocalEnrichmentState::kNoSidecarMessage =
    QStringLiteral(u"No sidecar .srt/.vtt \u2014 set OPENSUBTITLES_API_KEY for online download");
const QString LocalEnrichmentState::kNoSubtitleKeyMessage =
    QStringLiteral("Online subtitles are off: the OpenSubtitles key OPENSUBTITLES_API_KEY was not supplied at build time");

LocalEnrichmentState::LocalEnrichmentState(QObject *parent)
    : LocalEnrichmentState(LocalMediaEnrichment::defaultLrclibBase(), parent)
{
}

LocalEnrichmentState::LocalEnrichmentState(QString lrclibBase, QObject *parent)
    : Observable(parent), m_service(std::make_unique<LocalMediaEnrichment>(std::move(lrclibBase)))
{
}

LocalEnrichmentState::~LocalEnrichmentState()
{
    *m_alive = false;
}

QCoro::Task<> LocalEnrichmentState::bindItem(LocalMediaItem item)
{
    // The same path with nothing found yet, also while its lookup still runs, starts over and
    // overtakes the earlier lookup.
    if (m_boundPath == item.path && (m_lyrics || m_subtitle))
        co_return;
    // The copy lives in the coroutine's frame, so it can still be read after the object and its
    // members are gone.
    auto alive = m_alive;
    const quint64 generation = ++m_itemGeneration;
    // Whatever is still looked up for the item bound before is dropped.
    ++m_subsGeneration;
    m_boundPath = item.path;
    m_lyrics.reset();
    m_subtitle.reset();
    m_message.reset();
    notifyListeners();

    const quint64 lyricsGeneration = ++m_lyricsGeneration;
    m_loadingLyrics = true;
    notifyListeners();
    std::optional<LyricsResult> found;
    try {
        found = co_await m_service->loadLyrics(item);
    } catch (...) {
        logSetAside(lcLocal, "Looking up the lyrics of a local item");
    }
    // A newer binding ends this one altogether. A newer lyrics lookup alone just skips the write
    // below, and the subtitles are still looked up.
    if (!*alive || generation != m_itemGeneration)
        co_return;
    if (lyricsGeneration == m_lyricsGeneration) {
        m_lyrics = std::move(found);
        m_loadingLyrics = false;
        notifyListeners();
    }

    co_await loadSubtitles(item, generation);
}

QCoro::Task<> LocalEnrichmentState::loadSubtitles(LocalMediaItem item, quint64 generation)
{
    auto alive = m_alive;
    const quint64 subsGeneration = ++m_subsGeneration;
    m_loadingSubs = true;
    notifyListeners();
    std::optional<SubtitleResult> found;
    std::optional<QString> failure;
    try {
        found = co_await m_service->loadLocalSubtitle(item);
        // The online service is asked for videos without a local file. The alive test comes first
        // because m_service goes with the object.
        if (!found && item.isVideo && *alive)
            found = co_await m_service->downloadOpenSubtitles(item);
    } catch (...) {
        logSetAside(lcLocal, "Looking up the subtitle file of a local item");
        failure = errorText(std::current_exception());
    }
    if (!*alive || generation != m_itemGeneration || subsGeneration != m_subsGeneration)
        co_return;
    // After a failure this is empty. An audio item without a subtitle gets no note.
    m_subtitle = std::move(found);
    if (failure)
        m_message = failure;
    else if (!m_subtitle && item.isVideo)
        m_message = kNoSidecarMessage;
    m_loadingSubs = false;
    notifyListeners();
}

QCoro::Task<> LocalEnrichmentState::scrapeLyricsOnline(LocalMediaItem item)
{
    auto alive = m_alive;
    const quint64 lyricsGeneration = ++m_lyricsGeneration;
    m_loadingLyrics = true;
    notifyListeners();
    std::optional<qint64> durationSec;
    // Whole seconds, rounded down: 215900 ms gives 215. An unknown duration stays unset.
    if (item.durationMs)
        durationSec = *item.durationMs / 1000;
    std::optional<LyricsResult> found;
    try {
        found = co_await m_service->fetchLrclib(item.artist, item.title, durationSec);
    } catch (...) {
        logSetAside(lcLocal, "Looking lyrics up online");
    }
    // The item number needs no test: a binding that looks again bumps the lyrics number too.
    if (!*alive || lyricsGeneration != m_lyricsGeneration)
        co_return;
    m_lyrics = std::move(found);
    m_loadingLyrics = false;
    notifyListeners();
}

QCoro::Task<> LocalEnrichmentState::downloadSubtitles(LocalMediaItem item)
{
    auto alive = m_alive;
    const quint64 subsGeneration = ++m_subsGeneration;
    m_loadingSubs = true;
    m_message.reset();
    notifyListeners();
    std::optional<SubtitleResult> found;
    std::optional<QString> failure;
    try {
        found = co_await m_service->downloadOpenSubtitles(item);
    } catch (...) {
        logSetAside(lcLocal, "Downloading subtitles");
        failure = errorText(std::current_exception());
    }
    // A new binding bumps this number at its start, before its lyrics lookup, so a download for
    // the previous item is dropped even then.
    if (!*alive || subsGeneration != m_subsGeneration)
        co_return;
    m_subtitle = std::move(found);
    if (failure)
        m_message = failure;
    else if (!m_subtitle)
        m_message = kNoSubtitleKeyMessage;
    m_loadingSubs = false;
    notifyListeners();
}
