/*
 * Turns track maps or track lists into player, download and ringtone actions, and reports most
 * outcomes in snack bars. The map variants first filter through playableTracksFromMaps(), then
 * hand the remaining tracks on. State objects are looked up at the time of the call, so nothing is
 * kept between calls. The actions that can suspend are coroutines taking their lists and strings
 * by value, so the arguments live as long as the coroutine does. setTrackRingtone() builds on
 * downloadTracks() and checks after its waits that the calling view is still shown.
 */
#include "ui/player/play_tracks.h"

#include "domain/desktop/ringtone.h"
#include "domain/cache/smart_cache.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/locale_state.h"
#include "state/offline_state.h"
#include "state/player_state.h"
#include "ui/kit/navigator.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/player/player_screen.h"

#include <QPointer>

QList<Track> playableTracksFromMaps(const JsonList &maps)
{
    QList<Track> tracks;
    for (const JsonValue &value : maps) {
        if (!value.isMap())
            continue;
        // The try sits inside the loop so that one unreadable map costs only itself and the rest
        // are still read.
        try {
            Track track = Track::fromJson(value.toMap());
            if (!track.audioUrl.isEmpty())
                tracks.append(std::move(track));
        } catch (const AppError &) {
            // A map that does not read as a track is not playable.
            logSetAside(lcUi(), "reading a track map to play");
        }
    }
    return tracks;
}

QCoro::Task<> playTrackMaps(QWidget *context, JsonList maps, QString label, int start)
{
    const QList<Track> tracks = playableTracksFromMaps(maps);
    if (tracks.isEmpty())
        co_return;
    PlayerState *player = AppScope::current()->read<PlayerState>();
    // The empty check above keeps the upper bound at 0 or more, as qBound needs. With three
    // playable tracks a start of 5 becomes 2, and -1 becomes 0.
    const int startIndex = qBound(0, start, int(tracks.size()) - 1);
    co_await PlayerScreen::playAndOpen(context, player->playQueue(tracks, label, false, startIndex));
}

QCoro::Task<int> downloadTracks(QWidget *context, QList<Track> tracks)
{
    if (tracks.isEmpty())
        co_return 0;
    AppScope *scope = AppScope::current();
    const int n = int(tracks.size());
    const QString text = scope->read<LocaleState>()->s().t(QStringLiteral("dl.started")).replace(QStringLiteral("{n}"), QString::number(n));
    // A null context drops the note but not the download; the count returned is the length of the
    // list passed, not the number of files that arrive.
    if (context)
        SnackBarHost::showText(context, text);
    scope->read<OfflineState>()->queueDownload(tracks);
    co_return n;
}

QCoro::Task<int> downloadTrackMaps(QWidget *context, JsonList maps)
{
    co_return co_await downloadTracks(context, playableTracksFromMaps(maps));
}

int queueTracks(QWidget *context, QList<Track> tracks)
{
    if (tracks.isEmpty())
        return 0;
    PlayerState *player = scopedState<PlayerState>("The player to queue tracks on");
    if (!player)
        return 0;
    const int n = int(tracks.size());
    player->enqueueAll(tracks);
    if (context) {
        LocaleState *locale = scopedState<LocaleState>("The language of the queued-tracks note");
        // Without a language state the note falls back to default strings; the tracks are already
        // queued by then.
        const AppStrings s = locale ? locale->s() : AppStrings();
        SnackBarHost::showText(context, s.t(QStringLiteral("local.queued")) + QStringLiteral(" · ") + QString::number(n));
    }
    return n;
}

QCoro::Task<> setTrackRingtone(QWidget *context, Track track)
{
    // Both pointers are guarded because the view or the state object may be destroyed while the
    // coroutine waits.
    QPointer<QWidget> ctx(context);
    AppScope *scope = AppScope::current();
    QPointer<OfflineState> offline(scope->read<OfflineState>());
    std::optional<QString> file = offline->smartCache().localFile(track.id);
    if (!file) {
        if (!Navigator::stillShown(ctx))
            co_return;
        QList<Track> one;
        one.append(track);
        co_await downloadTracks(ctx, std::move(one));
        if (!Navigator::stillShown(ctx) || !offline)
            co_return;
        // A download that was only queued has not landed yet.
        file = offline->smartCache().localFile(track.id);
    }
    const AppStrings s = scope->read<LocaleState>()->s();
    if (!file) {
        SnackBarHost::showText(ctx, s.t(QStringLiteral("dl.ringtone_missing")));
        co_return;
    }
    const RingtoneResult result = co_await RingtoneBridge::setFromFile(*file);
    if (!Navigator::stillShown(ctx))
        co_return;
    SnackBarHost::showText(ctx, result.kind == RingtoneKind::desktop ? s.t(QStringLiteral("dl.ringtone_desktop"))
                                                                      : s.t(QStringLiteral("dl.ringtone_missing")));
}

QString absMedia(const QString &base, const std::optional<QString> &url)
{
    if (!url || url->isEmpty())
        return QString();
    // No slash is added or removed when joining, so the base and the path must between them supply
    // the one that separates them.
    if (url->startsWith(QLatin1String("http")))
        return *url;
    return base + *url;
}
