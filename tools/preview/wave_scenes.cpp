/*
 * Drives the running app through hand-over scenes and leaves it, or a saved picture of it, in the
 * state to be shown. enter picks the path by scene name: `wave` and `wave-offer` share one course
 * through sign-in, playback and the wave page, while source and continueOnThis run in two
 * processes that meet only through the backend's offers. The order matters: sign-in comes first,
 * then the live session is disposed of, then a track starts, because an offer describes what is
 * playing. Objects used after a co_await are held in QPointer, since they may be destroyed while
 * the coroutine is suspended. Steps that cannot go on throw StateError.
 */
#include "wave_scenes.h"

#include "preview_support.h"

#include "domain/api/api_client.h"
#include "state/auth_state.h"
#include "state/player_state.h"
#include "state/session_state.h"
#include "state/wave_state.h"
#include "ui/devices/wave_screen.h"
#include "ui/player/play_tracks.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/continue_here_button.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

namespace WaveScenes {
namespace {
using namespace PreviewSupport;

constexpr qint64 kDemoStartMs = 83'000; // 1:23
// Shared by the scenes' own accounts and the demo account, so both copies of the demo sign in with
// the same credentials.
const QString kPassword = QStringLiteral("wave-preview-1");

// An account of this copy's own, named after its wave device id.
QCoro::Task<> signInAlone()
{
    WaveState *wave = scoped<WaveState>();
    QPointer<WaveState> guard(wave);
    {
        // The condition also holds once the WaveState is gone, which ends the wait early. The
        // result is not looked at, because an id that is still empty is dealt with just below.
        QCoro::Task<bool> waiting = waitFor([guard]() { return !guard || !guard->deviceId().isEmpty(); }, 3000);
        co_await std::move(waiting);
    }
    // Without a device id a random 64-bit number takes its place, so the account still differs
    // from one run to the next.
    QString id = guard && !guard->deviceId().isEmpty() ? guard->deviceId()
                                                         : QString::number(QRandomGenerator::global()->generate64());
    // Keeps the id usable inside an e-mail name: `DV_7:A` becomes `DV-7-A`, and lowering it below
    // gives `wave-dv-7-a` before the at sign.
    id.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("-"));
    QCoro::Task<> signing = signInAs(QStringLiteral("wave-%1@calimora.test").arg(id.toLower()), kPassword);
    co_await std::move(signing);
}

// The live session keeps out of these scenes: it would follow or lead the
// other copies of the account.
void leaveSessionOut() { scoped<SessionState>()->dispose(); }

QCoro::Task<> playFirstTrack(qint64 fromMs)
{
    const JsonList maps = co_await backendTrackMaps();
    PlayerState *player = scoped<PlayerState>();
    QPointer<PlayerState> guard(player);
    QList<Track> tracks = playableTracksFromMaps(maps);
    if (tracks.isEmpty())
        throw StateError(QStringLiteral("the backend has no playable track"));
    {
        QCoro::Task<> playing = player->playQueue({tracks.first()}, QStringLiteral("Preview"));
        co_await std::move(playing);
    }
    {
        // The seek below waits for playback to have begun. A player destroyed meanwhile also
        // satisfies this condition, so the guard is tested again before seeking. A fromMs of zero
        // skips the seek and leaves the track at its start.
        QCoro::Task<> check = require([guard]() { return !guard || (guard->nowPlaying() && guard->playing()); }, 8000,
                                      QStringLiteral("the track did not start playing"));
        co_await std::move(check);
    }
    if (guard && fromMs > 0) {
        QCoro::Task<> seeking = guard->seekTo(fromMs);
        co_await std::move(seeking);
    }
}

// Opens the wave page from the Profile tab's entry.
QCoro::Task<QPointer<WaveScreen>> openWavePage(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> opening = openTab(shell, AppShell::kProfileTab);
        co_await std::move(opening);
    }
    const QString entry = QStringLiteral("waveEntry");
    {
        // The lookup goes through the current screen, so an entry on some other tab does not
        // count.
        QCoro::Task<> check = require([guard, entry]() { return !guard || guard->currentScreen()->findChild<QAbstractButton *>(entry); },
                                      3000, QStringLiteral("the Profile tab shows no Wave Transfer entry"));
        co_await std::move(check);
    }
    // The condition above also holds when the shell is gone. This test tells that case apart from
    // a found entry before the shell is used.
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    guard->currentScreen()->findChild<QAbstractButton *>(entry)->click();
    {
        QCoro::Task<> check = require([guard]() { return !guard || guard->window()->findChild<WaveScreen *>(); }, 3000,
                                      QStringLiteral("the wave page did not open"));
        co_await std::move(check);
    }
    co_await later(kSettleMs);
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    // Looked up again after the settling pause, in which the page may have closed. The result can
    // therefore be null, and waveFromPage checks for that.
    co_return QPointer<WaveScreen>(guard->window()->findChild<WaveScreen *>());
}

// Turns waving on with the page's switch and waits for the first offer.
QCoro::Task<> waveFromPage(QPointer<WaveScreen> page)
{
    if (!page)
        throw StateError(QStringLiteral("the wave page went away"));
    auto *toggle = page->findChild<QAbstractButton *>(QStringLiteral("waveSwitch"));
    if (!toggle)
        throw StateError(QStringLiteral("the wave page has no switch"));
    toggle->click();
    QPointer<WaveState> wave(scoped<WaveState>());
    // Waving alone is not enough: the offer id and the beacon must be there too, so the scene does
    // not go on between the switch turning and the first publish.
    QCoro::Task<> check = require([wave]() { return !wave || (wave->waving() && wave->offerId() && wave->beacon()); }, 8000,
                                  QStringLiteral("waving did not publish an offer"));
    co_await std::move(check);
}

// A second device of the signed-in account offers what this one plays and
// reports the beacon it heard, so the offer counts as nearby.
QCoro::Task<> offerFromAnotherDevice()
{
    ApiClient *app = scoped<ApiClient>();
    PlayerState *player = scoped<PlayerState>();
    std::optional<JsonMap> snapshot;
    {
        // The snapshot is taken from this app's player, so a track must already be loaded; an
        // empty result stops the scene.
        QCoro::Task<std::optional<JsonMap>> building = player->waveSnapshot();
        snapshot = co_await std::move(building);
    }
    if (!snapshot)
        throw StateError(QStringLiteral("nothing plays to offer"));
    // The same base and token make the request count as this account. What makes it another device
    // is the device_id put into the copied snapshot below.
    auto desk = std::make_unique<ApiClient>(app->base());
    desk->setToken(app->token());
    JsonMap offer = *snapshot;
    offer.insert(QStringLiteral("device_id"), QStringLiteral("dv-preview-studio-desk"));
    offer.insert(QStringLiteral("device_name"), QStringLiteral("Studio desk"));
    offer.insert(QStringLiteral("ttl_sec"), 90);
    QCoro::Task<JsonValue> offering = desk->post(QStringLiteral("/api/wave/offer"), JsonValue(offer));
    const JsonValue reply = co_await std::move(offering);
    const QString beacon = reply.toMap().value(QStringLiteral("beacon")).toString();
    // The beacon is what ties the report below to this offer, so without one the offer could not
    // be marked as heard.
    if (beacon.isEmpty())
        throw StateError(QStringLiteral("the offer came back without a beacon"));
    QPointer<WaveState> wave(scoped<WaveState>());
    // As the mesh would on hearing the other device's beacon.
    {
        QCoro::Task<> reporting = wave->reportBeacon(beacon);
        co_await std::move(reporting);
    }
    // An incoming offer is not enough by itself; it must also be flagged nearby, which is the
    // state this scene is meant to show.
    QCoro::Task<> check = require([wave]() { return !wave || (wave->incoming() && wave->incoming()->nearby); }, 8000,
                                  QStringLiteral("the nearby offer did not arrive"));
    co_await std::move(check);
}

// Saves the window into the demo's folder as `name`.png.
void saveWindow(AppShell *shell, const QString &name)
{
    // The current directory is used when the variable is unset. The folder must exist beforehand:
    // saving a pixmap does not create it, and the failed save becomes the error below.
    const QString dir = qEnvironmentVariable("CLM_WAVE_DEMO_OUT", QDir::currentPath());
    const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
    if (!shell->window()->grab().save(file, "PNG"))
        throw StateError(QStringLiteral("could not write ") + file);
    // Qt::endl flushes, so a script reading through a pipe gets the line at once.
    QTextStream(stdout) << "wave-demo: saved " << file << Qt::endl;
}

// Prints the wall clock beside the position so that the lines of two copies can be compared. If
// the source says 90000 at time T and the other copy 90700 at T + 700, the playback lost nothing
// on the way.
void sayPosition(const QString &who)
{
    PlayerState *player = scoped<PlayerState>();
    const QString track = player->nowPlaying() ? QString::number(player->nowPlaying()->track.id) : QStringLiteral("none");
    QTextStream(stdout) << "wave-demo: " << who << " track " << track << " position " << player->position() << " at "
                        << QDateTime::currentMSecsSinceEpoch() << Qt::endl;
}

// The offer's position as the inbox shows it; none without an offer.
QCoro::Task<std::optional<qint64>> offeredPosition()
{
    // Asks the backend directly instead of reading WaveState, so the answer does not depend on
    // when the app last refreshed its own view. Only the first offer in the list is read.
    ApiClient *api = scoped<ApiClient>();
    const QString device = scoped<WaveState>()->deviceId();
    QCoro::Task<JsonValue> asking = api->get(QStringLiteral("/api/wave/inbox"), ApiClient::Query{{QStringLiteral("device_id"), device}});
    const JsonValue reply = co_await std::move(asking);
    const JsonList offers = reply.toMap().value(QStringLiteral("offers")).toArray();
    if (offers.isEmpty())
        co_return std::nullopt;
    co_return offers.first().toMap().value(QStringLiteral("position_ms")).toInteger();
}

// Waits for the source's next publish, so that the offer claimed right after
// holds where the source is now, not where it was up to one publish ago.
QCoro::Task<> untilFreshOffer()
{
    std::optional<qint64> first;
    {
        QCoro::Task<std::optional<qint64>> asking = offeredPosition();
        first = co_await std::move(asking);
    }
    // At most 120 rounds with 50 ms pauses, which is 6 seconds plus the time of the requests.
    for (int i = 0; i < 120; ++i) {
        co_await later(50);
        QCoro::Task<std::optional<qint64>> asking = offeredPosition();
        const std::optional<qint64> now = co_await std::move(asking);
        // Compares optionals, so an offer that appears or disappears counts as a change too. With
        // 83500 read first, another 83500 keeps the loop going and 85500 ends it.
        if (now != first)
            co_return;
    }
    // The offered spot did not move (a paused source): claim what there is.
    QTextStream(stderr) << "calimora-preview: note: the offer's position did not change" << Qt::endl;
}

QString demoAccount()
{
    // Both halves must sign in to the same account, so a missing name is an error and not a reason
    // to make one up.
    const QString email = qEnvironmentVariable("CLM_WAVE_DEMO_EMAIL");
    if (email.isEmpty())
        throw StateError(QStringLiteral("CLM_WAVE_DEMO_EMAIL names no account"));
    return email;
}

void quitSoon()
{
    // A zero timer fires from the event loop, which lets the calling coroutine finish before the
    // application exits.
    QTimer::singleShot(0, qApp, []() { QCoreApplication::exit(0); });
}

// The giving half of the demo. It returns normally only after another device has continued the
// track and both pictures are saved.
QCoro::Task<> source(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> signing = signInAs(demoAccount(), kPassword);
        co_await std::move(signing);
    }
    leaveSessionOut();
    {
        QCoro::Task<> playing = playFirstTrack(kDemoStartMs);
        co_await std::move(playing);
    }
    QPointer<WaveScreen> page;
    {
        QCoro::Task<QPointer<WaveScreen>> opening = openWavePage(shell);
        page = co_await std::move(opening);
    }
    {
        QCoro::Task<> waving = waveFromPage(page);
        co_await std::move(waving);
    }
    co_await later(kSettleMs);
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    saveWindow(guard, QStringLiteral("wave-source-before"));
    // Printed once an offer is out, so a script can take it as the cue that the other copy has
    // something to claim.
    QTextStream(stdout) << "wave-demo: source waving" << Qt::endl;
    QPointer<WaveState> wave(scoped<WaveState>());
    {
        // The match is on the exact status text. If that wording changes in the app, this wait
        // runs its full two minutes and fails even though the hand-over worked.
        QCoro::Task<> check = require(
            [wave]() { return !wave || wave->status() == QStringLiteral("Continued on another device"); }, 120'000,
            QStringLiteral("no other device continued"));
        co_await std::move(check);
    }
    // Paused just now: its position is where the hand-over left it.
    sayPosition(QStringLiteral("source"));
    co_await later(kSettleMs);
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    saveWindow(guard, QStringLiteral("wave-source-after"));
    quitSoon();
}

// The receiving half of the demo: it plays nothing itself and depends on an offer from the other
// copy.
QCoro::Task<> continueOnThis(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> signing = signInAs(demoAccount(), kPassword);
        co_await std::move(signing);
    }
    leaveSessionOut();
    QPointer<ContinueHereButton> button;
    {
        QCoro::Task<> check = require(
            [guard]() {
                auto *b = guard ? guard->findChild<ContinueHereButton *>() : nullptr;
                return !guard || (b && b->isVisible() && b->isEnabled());
            },
            60'000, QStringLiteral("no Continue Here button came"));
        co_await std::move(check);
    }
    co_await later(kSettleMs);
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    // Saved before waiting for a fresh offer, so that writing the picture does not come between
    // the publish and the press and make the claimed position older.
    saveWindow(guard, QStringLiteral("wave-continue-before"));
    {
        QCoro::Task<> fresh = untilFreshOffer();
        co_await std::move(fresh);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    button = guard->findChild<ContinueHereButton *>();
    button->click();
    QPointer<PlayerState> player(scoped<PlayerState>());
    QPointer<WaveState> wave(scoped<WaveState>());
    {
        // A status with nothing in progress only says that the claim has ended. Whether it ended
        // well is decided by the text compared afterwards.
        QCoro::Task<> check = require(
            [player, wave]() {
                return !player || !wave || (!wave->busy() && wave->status() && player->nowPlaying() && player->playing());
            },
            15'000, QStringLiteral("the hand-over did not start playing"));
        co_await std::move(check);
    }
    if (!wave || wave->status() != QStringLiteral("Wave Transfer complete"))
        throw StateError(QStringLiteral("the claim ended with: ") + (wave ? wave->status().value_or(QString()) : QString()));
    sayPosition(QStringLiteral("continue"));
    // The position was printed before this pause, so it reflects the moment playback was confirmed
    // and not the settled picture.
    co_await later(kSettleMs);
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    saveWindow(guard, QStringLiteral("wave-continue-after"));
    quitSoon();
}
} // namespace

QStringList names()
{
    return {QStringLiteral("wave"), QStringLiteral("wave-offer"), QStringLiteral("wave-source"), QStringLiteral("wave-continue")};
}

// The scene name is taken by value because the coroutine reads it again after suspending, when a
// caller's temporary would be gone. A name that matches none of the four still signs in, plays and
// opens the page, but neither waves nor makes an offer.
QCoro::Task<> enter(AppShell *shell, QString scene)
{
    if (scene == QLatin1String("wave-source")) {
        co_await source(shell);
        co_return;
    }
    if (scene == QLatin1String("wave-continue")) {
        co_await continueOnThis(shell);
        co_return;
    }
    {
        QCoro::Task<> signing = signInAlone();
        co_await std::move(signing);
    }
    leaveSessionOut();
    {
        QCoro::Task<> playing = playFirstTrack(0);
        co_await std::move(playing);
    }
    // The offer is made before the page opens, so the page comes up with the offer already there.
    // Waving has to come after, because it is turned on with the page's own switch.
    if (scene == QLatin1String("wave-offer")) {
        QCoro::Task<> offering = offerFromAnotherDevice();
        co_await std::move(offering);
    }
    QPointer<WaveScreen> page;
    {
        QCoro::Task<QPointer<WaveScreen>> opening = openWavePage(shell);
        page = co_await std::move(opening);
    }
    if (scene == QLatin1String("wave")) {
        QCoro::Task<> waving = waveFromPage(page);
        co_await std::move(waving);
    }
    co_await later(kSettleMs);
}

} // namespace WaveScenes
