/*
 * Shows the AI cover page with finished artwork while a track plays. enterAiCover signs in, starts
 * the first playable backend track, opens the page through its button on the Profile tab, fills in
 * a prompt and waits for the image before it scrolls. The order matters: the page is opened only
 * once the player reports a current track. Waits that depend on a widget or the player also end
 * when that object is gone, and a QPointer test after them keeps the code from using it.
 */
#include "assistant_scenes.h"

#include "preview_support.h"

#include "platform/errors.h"
#include "state/player_state.h"
#include "ui/assistant/ai_cover_screen.h"
#include "ui/kit/network_image.h"
#include "ui/player/play_tracks.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/form_field.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace PreviewSupport;

namespace AssistantScenes {
namespace {

QCoro::Task<> playFirstTrack()
{
    // Turns the backend's track maps into playable tracks and queues just the first one. An empty
    // result throws here, because first() on an empty list is not allowed.
    const JsonList maps = co_await backendTrackMaps();
    const QList<Track> tracks = playableTracksFromMaps(maps);
    if (tracks.isEmpty())
        throw StateError(QStringLiteral("the backend has no playable track"));
    QPointer<PlayerState> player(scoped<PlayerState>());
    {
        QCoro::Task<> playing = player->playQueue({tracks.first()}, QStringLiteral("Preview"));
        co_await std::move(playing);
    }
    // Finishing playQueue is not taken as proof of playback: the scene goes on once the player
    // reports a current track, with 8000 ms allowed for it.
    QCoro::Task<> check = require([player]() { return !player || player->nowPlaying(); }, 8000,
                                  QStringLiteral("the track did not start"));
    co_await std::move(check);
}

// Opens the page from the Profile tab's entry.
QCoro::Task<QPointer<AiCoverScreen>> openFromProfile(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> opening = openTab(shell, AppShell::kProfileTab);
        co_await std::move(opening);
    }
    const QString entry = QStringLiteral("aiCoverEntry");
    {
        // The entry is found by object name and may appear some time after the tab opens, so it is
        // polled for. With the shell gone the condition is true at once, and the test below
        // reports that instead of a missing entry.
        QCoro::Task<> check = require([guard, entry]() { return !guard || guard->currentScreen()->findChild<QAbstractButton *>(entry); },
                                      3000, QStringLiteral("the Profile tab shows no AI cover entry"));
        co_await std::move(check);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    guard->currentScreen()->findChild<QAbstractButton *>(entry)->click();
    {
        QCoro::Task<> check = require([guard]() { return !guard || guard->window()->findChild<AiCoverScreen *>(); }, 3000,
                                      QStringLiteral("the AI cover page did not open"));
        co_await std::move(check);
    }
    co_await later(kSettleMs);
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    // The page is looked up again after the settle wait, so the result is null if it closed
    // meanwhile. The caller has to test it.
    co_return QPointer<AiCoverScreen>(guard->window()->findChild<AiCoverScreen *>());
}

} // namespace

// Signed in with a catalogue track playing: artwork made from a prompt, the
// page scrolled so that the artwork and the message line show.
QCoro::Task<> enterAiCover(AppShell *shell, QString scene)
{
    Q_UNUSED(scene);
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> signing = signInQuietly();
        co_await std::move(signing);
    }
    {
        QCoro::Task<> playing = playFirstTrack();
        co_await std::move(playing);
    }
    QPointer<AiCoverScreen> page;
    {
        QCoro::Task<QPointer<AiCoverScreen>> opening = openFromProfile(guard);
        page = co_await std::move(opening);
    }
    if (!page)
        throw StateError(QStringLiteral("the AI cover page went away"));
    page->findChild<FormField *>(QStringLiteral("aiCoverPrompt"))->edit()->setText(QStringLiteral("Neon rain over a night city"));
    page->generateArt();
    {
        // Both parts are needed: the page must have finished its work and the image must have
        // loaded. While the page is busy, the && stops before the image is looked up.
        QCoro::Task<> check = require(
            [page]() {
                return !page || (!page->busy() && page->findChild<NetworkImage *>(QStringLiteral("aiCoverArt"))->state()
                                                      == NetworkImage::State::Loaded);
            },
            8000, QStringLiteral("the artwork did not show"));
        co_await std::move(check);
    }
    if (!page)
        throw StateError(QStringLiteral("the AI cover page went away"));
    auto *scroll = page->findChild<QScrollArea *>();
    auto *art = page->findChild<NetworkImage *>(QStringLiteral("aiCoverArt"));
    // Puts the artwork's top edge 8 pixels below the top of the view: artwork at y 400 in the
    // scrolled content gives a scroll value of 392. The message line is handled afterwards, so it
    // wins if both do not fit.
    if (scroll && art && scroll->widget())
        scroll->verticalScrollBar()->setValue(art->mapTo(scroll->widget(), QPoint(0, 0)).y() - 8);
    // Taller scripts push the message line down: it stays in view.
    if (auto *message = page->findChild<QWidget *>(QStringLiteral("aiCoverMessage")); scroll && message)
        scroll->ensureWidgetVisible(message, 0, 12);
    co_await later(kSettleMs);
}

} // namespace AssistantScenes
