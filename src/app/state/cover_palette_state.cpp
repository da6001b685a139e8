/*
 * Follows the player's current track and keeps two colours taken from its cover. A player change
 * reaches _onPlayer(), which starts _extract() for a new track id; the swatches come through the
 * installed loader or a download, and the pixels are counted on the thread pool. Failures along
 * the way travel as exceptions up to _extract(), which then clears both colours. Since several
 * extractions can overlap, a generation number decides whose result is stored.
 */
#include "state/cover_palette_state.h"

#include "domain/cache/whole_reply.h"

#include "domain/api/api_client.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/worker_task.h"
#include "platform/scheduler.h"
#include "state/player_state.h"

#include <QFuture>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

namespace {

constexpr qint64 kDownloadTimeoutMs = 30000;

// One loader serves all instances; it is empty until setImageLoader() fills it.
CoverPaletteState::ImageLoader &imageLoader()
{
    static CoverPaletteState::ImageLoader loader;
    return loader;
}

// What a worker hands back: the swatches, or why there are none.
struct WorkResult {
    CoverPaletteExtractor::Swatches swatches;
    QString error;
};

// Runs `work` on the global thread pool; the caller resumes on its own thread.
QCoro::Task<WorkResult> onWorker(std::function<WorkResult()> work)
{
    // A std::exception thrown by the work becomes a result with an error text, so both cover paths
    // report worker failures in the same form.
    try {
        WorkResult result = co_await runOnWorker(*QThreadPool::globalInstance(), std::move(work));
        co_return result;
    } catch (const std::exception &e) {
        logSetAside(lcState, "Extracting cover colours");
        WorkResult failed;
        failed.error = QString::fromUtf8(e.what());
        co_return failed;
    }
}

// Downloads the cover's bytes, refusing bodies above the extractor's limit.
QCoro::Task<QByteArray> download(QString url)
{
    QCoro::Task<WholeReply> fetch = WholeReply::fetch(QUrl(url), kDownloadTimeoutMs, CoverPaletteExtractor::kMaxBytes);
    const WholeReply reply = co_await std::move(fetch);
    // Any status but 200 counts as a failure, other 2xx codes included, so an error page never
    // reaches the decoder.
    if (reply.status != 200)
        throw PlainError(QStringLiteral("HTTP %1 for the cover").arg(reply.status));
    co_return reply.body;
}

// The cover through the installed loader, its colours counted on a worker.
QCoro::Task<WorkResult> fromLoader(CoverPaletteState::ImageLoader load, QString url)
{
    const QImage image = co_await load(std::move(url));
    if (image.isNull())
        throw PlainError(QStringLiteral("The cover could not be decoded"));
    // The image is captured by value: the worker holds its own reference to the shared pixels and
    // depends on nothing in this coroutine's frame.
    std::function<WorkResult()> work = [image]() { return WorkResult{CoverPaletteExtractor::extract(image), {}}; };
    WorkResult result = co_await onWorker(std::move(work));
    co_return result;
}

// The cover downloaded; decoded at a small size and counted on a worker.
QCoro::Task<WorkResult> fromNetwork(QString url)
{
    QCoro::Task<QByteArray> fetch = download(std::move(url));
    const QByteArray bytes = co_await std::move(fetch);
    // (Lambdas are not built inside a co_await expression: GCC 12 destroys
    // their captures twice there.)
    std::function<WorkResult()> work = [bytes]() {
        WorkResult out;
        const QImage image = CoverPaletteExtractor::decodeSample(bytes, &out.error);
        // When decoding fails, the swatches stay empty and the reason is already in out.error,
        // which swatchesOf() later throws.
        if (!image.isNull())
            out.swatches = CoverPaletteExtractor::extract(image);
        return out;
    };
    WorkResult result = co_await onWorker(std::move(work));
    co_return result;
}

} // namespace

CoverPaletteState::CoverPaletteState(ApiClient *api, PlayerState *player, QObject *parent)
    : Observable(parent), m_api(api), m_player(player)
{
    if (m_player) {
        m_subscription = connect(m_player, &Observable::changed, this, &CoverPaletteState::_onPlayer);
        // A track that is already current may not cause another change signal, so it is taken here
        // at once.
        _onPlayer();
    }
}

// A suspended _extract() holds its own reference to this flag; clearing it tells the coroutine
// that the members are gone.
CoverPaletteState::~CoverPaletteState()
{
    *m_alive = false;
}

void CoverPaletteState::setImageLoader(ImageLoader loader)
{
    // Extractions already started keep the copy of the loader they were given.
    imageLoader() = std::move(loader);
}

// An extraction already under way still finishes, stores its colours and notifies.
void CoverPaletteState::dispose()
{
    disconnect(m_subscription);
}

QColor CoverPaletteState::wash() const
{
    QColor c = m_baseColor.value_or(QColor::fromRgba(0xFF14101F));
    c.setAlphaF(0.92f);
    return c;
}

void CoverPaletteState::_onPlayer()
{
    const auto &now = m_player->nowPlaying();
    // With nothing playing, the colours of the last cover stay.
    if (!now)
        return;
    const qint64 id = now->track.id;
    // The player signals changes of many kinds, so only a different track id starts work. A failed
    // cover is therefore not tried again while its track stays current.
    if (m_lastTrackId == id)
        return;
    m_lastTrackId = id;
    fireAndForget(_extract(now->track.coverUrl.value_or(QString())));
}

QCoro::Task<> CoverPaletteState::_extract(QString url)
{
    // Counted before the empty-URL branch, so a track without a cover also outdates any extraction
    // still running.
    const quint64 generation = ++m_generation;
    if (url.isEmpty()) {
        m_baseColor.reset();
        m_accentColor.reset();
        notifyListeners();
        co_return;
    }
    // Listeners learn of the new generation here; the old colours stay until the new ones are
    // known, which avoids a flash of the fallback.
    notifyListeners();

    // A path such as "/covers/1.jpg" gets the API base in front; "http" also matches https
    // addresses.
    if (!url.startsWith(QLatin1String("http")))
        url = (m_api ? m_api->base() : QString()) + url;

    // Copied before the wait because this object may be destroyed during it; the flag must be
    // tested before m_generation or any other member.
    auto alive = m_alive;
    CoverPaletteExtractor::Swatches swatches;
    bool failed = false;
    try {
        swatches = co_await swatchesOf(url);
    } catch (...) {
        logSetAside(lcState, "Extracting the colours of a cover");
        failed = true;
    }
    // A later cover has been asked for meanwhile: its colours win.
    if (!*alive || generation != m_generation)
        co_return;
    if (failed) {
        m_baseColor.reset();
        m_accentColor.reset();
    } else {
        // A cover without a single pixel opaque enough has no swatches at all, so both colours end
        // up unset, as after a failure.
        m_baseColor = swatches.dominant ? swatches.dominant : swatches.darkMuted;
        m_accentColor = swatches.vibrant ? swatches.vibrant : swatches.lightVibrant ? swatches.lightVibrant : m_baseColor;
    }
    notifyListeners();
}

QCoro::Task<CoverPaletteExtractor::Swatches> CoverPaletteState::swatchesOf(QString url)
{
    const ImageLoader &load = imageLoader();
    if (!load && !m_api)
        throw PlainError(QStringLiteral("No client to load the cover with"));
    QCoro::Task<WorkResult> pending = load ? fromLoader(load, url) : fromNetwork(url);
    const WorkResult result = co_await std::move(pending);
    // Turns the worker's error text back into an exception, leaving _extract() a single failure
    // path.
    if (!result.error.isEmpty())
        throw PlainError(result.error);
    co_return result.swatches;
}
