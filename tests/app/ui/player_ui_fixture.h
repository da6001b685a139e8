#pragma once
// What the tests of the listening screens share: the cloud player on a
// scripted engine and a fake backend, the local player on a scripted engine,
// the state objects those screens read, provided through an app scope, and a
// navigator window to push pages on. Time runs on the manual clock.
#include "domain/api/api_client.h"
#include "fake_audio_engine.h"
#include "fake_backend.h"
#include "fake_offline_state.h"
#include "manual_scheduler.h"
#include "platform/app_scope.h"
#include "scripted_media_engine.h"
#include "state/cover_palette_state.h"
#include "state/eco_state.h"
#include "state/favorite_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/kit/image_cache.h"
#include "ui/kit/modal_overlay.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/virtual_list.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <memory>

struct PlayerUiFixture {
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<FakeOfflineState> offline;
    FakeAudioEngine *engine = nullptr;
    std::unique_ptr<PlayerState> player;
    std::unique_ptr<LocalPlayerState> local;
    ScriptedEngine *localEngine = nullptr;
    std::unique_ptr<EcoState> eco;
    std::unique_ptr<CoverPaletteState> palette;
    std::unique_ptr<FavoriteState> favorites;
    std::unique_ptr<LocaleState> locale;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<ImageCache> images;
    std::unique_ptr<Navigator> nav;

    // `startMs`: the manual clock's first reading.
    void setUp(qint64 startMs = 1'700'000'000'000)
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>(startMs);
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        server->on("POST", "/api/play/action", FakeResponse::json(QJsonObject{{"ok", true}}));
        server->on("GET", "/api/favorites", FakeResponse::json(QJsonObject{{"track_ids", QJsonArray()}}));
        api = std::make_unique<ApiClient>(server->baseUrl());
        offline = std::make_unique<FakeOfflineState>(api.get());
        auto fake = std::make_unique<FakeAudioEngine>();
        engine = fake.get();
        player = std::make_unique<PlayerState>(api.get(), offline.get(), std::move(fake));
        local = std::make_unique<LocalPlayerState>();
        local->setEngineFactory([this]() {
            auto e = std::make_unique<ScriptedEngine>();
            localEngine = e.get();
            return e;
        });
        eco = std::make_unique<EcoState>(player.get());
        palette = std::make_unique<CoverPaletteState>(api.get(), player.get());
        favorites = std::make_unique<FavoriteState>(api.get());
        locale = std::make_unique<LocaleState>(DeviceLocale{[](const QString &) { return std::optional<QString>(); },
                                                            []() { return QStringLiteral("en"); }});
        images = std::make_unique<ImageCache>(env->path(QStringLiteral("images")));
        ImageCache::setInstance(images.get());

        scope = std::make_unique<AppScope>();
        scope->provide<ApiClient>(api.get());
        scope->provide<FavoriteState>(favorites.get());
        scope->provide<LocaleState>(locale.get());
        scope->provide<OfflineState>(offline.get());
        scope->provide<PlayerState>(player.get());
        scope->provide<LocalPlayerState>(local.get());
        scope->provide<EcoState>(eco.get());
        scope->provide<CoverPaletteState>(palette.get());
        AppScope::setCurrent(scope.get());

        ModalOverlay::setAnimationsEnabled(false);
        nav = std::make_unique<Navigator>();
        nav->setAnimationsEnabled(false);
        nav->resize(1280, 800);
        auto *home = new QWidget();
        home->setObjectName(QStringLiteral("home"));
        nav->setHome(home);
        nav->show();
    }

    void tearDown()
    {
        nav.reset();
        settle();
        AppScope::setCurrent(nullptr);
        scope.reset();
        ImageCache::setInstance(nullptr);
        images.reset();
        locale.reset();
        favorites.reset();
        palette.reset();
        eco.reset();
        local.reset();
        player.reset();
        offline.reset();
        api.reset();
        server.reset();
        clock.reset();
        env.reset();
    }

    // Runs a task to its end: network replies through the event loop, waits
    // through the manual clock.
    template<typename T>
    bool finish(QCoro::Task<T> task, qint64 stepMs = 0)
    {
        TaskRunner<T> run(std::move(task));
        for (int i = 0; i < 400 && !run.finished(); ++i) {
            if (stepMs > 0)
                clock->advance(stepMs);
            else
                clock->flush();
            run.wait(10);
        }
        return run.finished() && !run.outcome().error;
    }

    // Lets posted events, zero delays and deferred deletions run.
    void settle(qint64 advanceMs = 0)
    {
        if (clock) {
            if (advanceMs > 0)
                clock->advance(advanceMs);
            clock->flush();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Clicks row `row` of `list`, scrolled into view: its button `button`,
    // or with -1 the row's text (away from its buttons); then settles. False
    // when the button has no place on the row.
    bool clickRow(VirtualList *list, int row, int button = -1, Qt::KeyboardModifiers mods = {})
    {
        list->scrollToRow(row);
        settle();
        QPoint point;
        if (button >= 0) {
            const QRect rect = list->buttonRect(row, button);
            if (!rect.isValid())
                return false;
            point = rect.center();
        } else {
            const QRect rect = list->rowRect(row);
            point = QPoint(rect.left() + 200, rect.center().y());
        }
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, point);
        settle();
        return true;
    }

    // Turns the event loop until `done` holds (network replies), for at
    // most `realMs` of real time.
    template<typename F>
    bool until(F done, int realMs = 3000)
    {
        QDeadlineTimer deadline(realMs);
        while (!done() && !deadline.hasExpired()) {
            clock->flush();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    }

    // A request made now with the same delay on the fake server comes back
    // after every delayed reply sent before it.
    void waitPastDelay(int delayMs)
    {
        FakeResponse probe = FakeResponse::json(QJsonObject{});
        probe.delayMs = delayMs;
        server->on("GET", "/api/probe", probe);
        QVERIFY(finish(api->get(QStringLiteral("/api/probe"))));
        settle();
    }

    // Whether the full-screen player is the page on top.
    bool playerShown() const;

    // Lets the plays that taps started run to their end (the play report
    // answered `reports` times), so that nothing is left waiting when the
    // test ends.
    bool playsFinish(int reports)
    {
        const bool reported = until([&] { return server->count("POST", "/api/play/action") >= reports; });
        until([] { return false; }, 100);
        return reported;
    }

    QString snack() const
    {
        SnackBarHost *host = nav->findChild<SnackBarHost *>(QString(), Qt::FindDirectChildrenOnly);
        return host && host->isShowing() ? host->currentText() : QString();
    }

    static Track track(qint64 id, qint64 durationSec = 180)
    {
        Track t;
        t.id = id;
        t.title = QStringLiteral("Track %1").arg(id);
        t.artistName = QStringLiteral("Artist %1").arg(id);
        t.audioUrl = QStringLiteral("/media/audio/%1.mp3").arg(id);
        t.durationSec = durationSec;
        return t;
    }

    static QList<Track> tracks(const QList<qint64> &ids)
    {
        QList<Track> out;
        for (qint64 id : ids)
            out.append(track(id));
        return out;
    }

    static QList<qint64> idsOf(const QList<Track> &list)
    {
        QList<qint64> out;
        for (const Track &t : list)
            out.append(t.id);
        return out;
    }

    // Plays a queue on the player and waits until it is loaded.
    bool playQueue(const QList<qint64> &ids, int start = 0)
    {
        return finish(player->playQueue(tracks(ids), QStringLiteral("Test queue"), false, start));
    }

    // A local item playing (or paused) on the local player.
    bool playLocal(bool playing)
    {
        LocalMediaItem item = LocalMediaItem::fromPath(QStringLiteral("/music/Band - Song.flac"));
        if (!finish(local->playFiles({item})))
            return false;
        if (!playing)
            return finish(local->pause());
        return true;
    }
};

// A catalogue track as the backend sends it; without an audio address it
// cannot be played. `extra` adds or replaces fields.
inline QJsonObject trackJson(qint64 id, bool playable = true, const QJsonObject &extra = {})
{
    QJsonObject m{{"id", id}, {"title", QStringLiteral("Song %1").arg(id)}, {"artist_name", QStringLiteral("Band %1").arg(id)}};
    if (playable)
        m.insert("audio_url", QStringLiteral("/media/audio/%1.mp3").arg(id));
    for (auto it = extra.begin(); it != extra.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// The track maps of `ids`, in order.
inline QJsonArray tracksJson(const QList<qint64> &ids, bool playable = true)
{
    QJsonArray out;
    for (qint64 id : ids)
        out.append(trackJson(id, playable));
    return out;
}

// The ids as one line ("3 1 2"), for comparing lists of them.
inline QString joinIds(const QList<qint64> &ids)
{
    QStringList out;
    for (qint64 id : ids)
        out << QString::number(id);
    return out.join(QLatin1Char(' '));
}

#include "ui/player/player_screen.h"

inline bool PlayerUiFixture::playerShown() const { return qobject_cast<PlayerScreen *>(nav->currentPage()) != nullptr; }
