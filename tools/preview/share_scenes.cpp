/*
 * Shows the direct-share page in one of three ways: as the sample account sees it, or as the
 * sending or receiving half of a demo between two accounts. The halves meet only through the
 * backend: the sender asks for friendship and polls until it is accepted, and the receiver polls
 * for the request, accepts it and then reloads its inbox until the share comes. Both read the same
 * two environment variables with the roles swapped. Each half saves window pictures and ends the
 * application, while the plain scene leaves the page open.
 */
#include "social_scenes.h"

#include "preview_support.h"

#include "domain/api/api_client.h"
#include "domain/models/track.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "state/player_state.h"
#include "ui/kit/navigator.h"
#include "ui/shell/app_shell.h"
#include "ui/social/friends_screen.h"
#include "ui/social/share_screen.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/form_field.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

namespace SocialScenes {

namespace {
using namespace PreviewSupport;

// Both halves sign in with this one password, so the two demo accounts must share it.
const QString kDemoPassword = QStringLiteral("social-demo-password-1");
const QString kDemoMessage = QStringLiteral("This one made my week");

// The share page pushed over the Profile tab, once its first load is in.
QCoro::Task<QPointer<ShareScreen>> openSharePage(AppShell *shell)
{
    // The shell can be destroyed during a wait. The QPointer then turns null, and the check after
    // the wait throws instead of using a dead pointer.
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> opening = openTab(shell, AppShell::kProfileTab);
        co_await std::move(opening);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    auto *page = new ShareScreen();
    // Taken before the push, so that it follows the page from the start and turns null if the page
    // is deleted.
    QPointer<ShareScreen> shown(page);
    fireAndForget(guard->navigator()->push(page));
    {
        // Several signs count as loaded: an inbox entry, a line that lists friends, or a status
        // text. An account with an empty inbox therefore still passes if it has a friend. A
        // deleted page also ends the wait, so that the check below reports it at once and not
        // after the full limit.
        QCoro::Task<> check = require([shown]() { return !shown || !shown->inbox().isEmpty() || shown->friendsLine().startsWith(QStringLiteral("Friends: "))
                                                            || !shown->status().isEmpty(); },
                                      8000, QStringLiteral("the share page did not load"));
        co_await std::move(check);
    }
    co_await later(kSettleMs);
    if (!shown)
        throw StateError(QStringLiteral("the share page went away"));
    co_return shown;
}

// The Friends page pushed over the Profile tab, once its first load is in.
QCoro::Task<QPointer<FriendsScreen>> openFriendsPage(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> opening = openTab(shell, AppShell::kProfileTab);
        co_await std::move(opening);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    auto *page = new FriendsScreen();
    QPointer<FriendsScreen> shown(page);
    fireAndForget(guard->navigator()->push(page));
    // The pause comes before the busy test, because a page that has not yet begun to load is not
    // busy either and would pass for loaded.
    co_await later(kSettleMs);
    {
        QCoro::Task<> check = require([shown]() { return !shown || !shown->busy(); }, 8000,
                                      QStringLiteral("the Friends page did not load"));
        co_await std::move(check);
    }
    if (!shown)
        throw StateError(QStringLiteral("the Friends page went away"));
    co_return shown;
}

// The share page the Friends page's share button opened.
QCoro::Task<QPointer<ShareScreen>> shareFromFriendsPage(AppShell *shell, QPointer<FriendsScreen> friends)
{
    QPointer<AppShell> guard(shell);
    // A Friends page that has closed gives a null button here, so both cases end in the same error
    // below.
    auto *button = friends ? friends->findChild<ClmButton *>(QStringLiteral("friendsShare")) : nullptr;
    if (!button)
        throw StateError(QStringLiteral("the Friends page has no share button"));
    button->click();
    {
        // The new page is looked for by type below the shell, since the click hands back no
        // pointer to it. If the shell goes, this wait ends, the lookup after it gives null, the
        // next wait passes at once and the last check throws.
        QCoro::Task<> check = require([guard]() { return !guard || guard->findChild<ShareScreen *>(); }, 5000,
                                      QStringLiteral("the share page did not open"));
        co_await std::move(check);
    }
    QPointer<ShareScreen> page(guard ? guard->findChild<ShareScreen *>() : nullptr);
    {
        // The page can exist before its friends are loaded. Waiting for the "No friends" text to
        // go means that the caller must already have a friend: both halves call this only after
        // the friendship exists.
        QCoro::Task<> check = require([page]() { return !page || !page->friendsLine().startsWith(QStringLiteral("No friends")); }, 8000,
                                      QStringLiteral("the share page did not list the friend"));
        co_await std::move(check);
    }
    co_await later(kSettleMs);
    if (!page)
        throw StateError(QStringLiteral("the share page went away"));
    co_return page;
}

// Reads an account name from the environment. An unset variable and an empty one both give an
// empty string, and both are refused.
QString demoName(const char *variable)
{
    const QString name = qEnvironmentVariable(variable);
    if (name.isEmpty())
        throw StateError(QStringLiteral("%1 names no account").arg(QString::fromLatin1(variable)));
    return name;
}

// The variables hold bare names, without a domain. The same bare name is later compared with
// `username` in the backend's lists, so an account's username must equal the part before the at
// sign.
QString emailOf(const QString &name) { return name + QStringLiteral("@calimora.test"); }

// Qt::endl flushes, so a process that reads this output through a pipe gets each line as it is
// written.
void say(const QString &line) { QTextStream(stdout) << "social-demo: " << line << Qt::endl; }

// Writes the window as a PNG into the folder from CLM_SOCIAL_DEMO_OUT, or into the current folder
// if that is unset. The folder must already exist, since saving does not create it. For example,
// "social-demo-send" becomes social-demo-send.png.
void saveWindow(AppShell *shell, const QString &name)
{
    const QString dir = qEnvironmentVariable("CLM_SOCIAL_DEMO_OUT", QDir::currentPath());
    const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
    if (!shell->window()->grab().save(file, "PNG"))
        throw StateError(QStringLiteral("could not write ") + file);
    say(QStringLiteral("saved ") + file);
}

void quitSoon()
{
    // The zero timer fires from the event loop, so the calling coroutine can finish first. Exit
    // code 0 is reached only after the last picture is saved, because a failed save throws before
    // this.
    QTimer::singleShot(0, qApp, []() { QCoreApplication::exit(0); });
}

// Whether a GET reply (a list of objects) names `username`.
QCoro::Task<bool> listNames(QString path, QString username)
{
    ApiClient *api = scoped<ApiClient>();
    QCoro::Task<JsonValue> asking = api->get(path);
    const JsonValue reply = co_await std::move(asking);
    for (const JsonValue &entry : reply.toArray()) {
        // The comparison is exact and case-sensitive, so "Anna" does not match "anna".
        if (entry.toMap().value(QStringLiteral("username")).toString() == username)
            co_return true;
    }
    co_return false;
}

// Polls a list until it names the user, and throws `what` if that does not happen. The pauses add
// up to 600 times 100, or 60000, and the time of the requests comes on top.
QCoro::Task<> untilListed(QString path, QString username, QString what)
{
    for (int i = 0; i < 600; ++i) {
        QCoro::Task<bool> asking = listNames(path, username);
        const bool listed = co_await std::move(asking);
        if (listed)
            co_return;
        co_await later(100);
    }
    throw StateError(what);
}

// The first catalogue track's id.
QCoro::Task<qint64> firstTrackId()
{
    QCoro::Task<JsonList> asking = backendTrackMaps();
    const JsonList maps = co_await std::move(asking);
    // Needs a catalogue with at least one track, since first() has no answer for an empty list.
    co_return maps.first().toMap().value(QStringLiteral("id")).toInteger();
}

// Sends the share through the page's own fields and button.
QCoro::Task<> sendThroughPage(QPointer<ShareScreen> page, QString recipient, qint64 trackId)
{
    // The page takes the track as text, so the id goes in as decimal digits, 42 as "42".
    page->recipientField()->edit()->setText(recipient);
    page->trackField()->edit()->setText(QString::number(trackId));
    page->messageField()->edit()->setText(kDemoMessage);
    page->sendButton()->click();
    // The status must be empty before the click, otherwise an older text would end this wait and
    // be judged as the answer. Any text ends the wait, and just the exact word "Shared" counts as
    // success; another text goes into the error.
    QCoro::Task<> check = require([page]() { return !page || !page->status().isEmpty(); }, 8000,
                                  QStringLiteral("the share got no answer"));
    co_await std::move(check);
    if (!page)
        throw StateError(QStringLiteral("the share page went away"));
    if (page->status() != QStringLiteral("Shared"))
        throw StateError(QStringLiteral("the share failed: ") + page->status());
}

// The sending half. It asks for friendship first and shares only after the other side has
// accepted, because the share page has to list the receiver before it is used.
QCoro::Task<> demoSend(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    const QString me = demoName("CLM_SOCIAL_DEMO_SENDER");
    const QString friendName = demoName("CLM_SOCIAL_DEMO_RECEIVER");
    {
        QCoro::Task<> signing = signInAs(emailOf(me), kDemoPassword);
        co_await std::move(signing);
    }
    say(QStringLiteral("send signed in as ") + me);
    QPointer<FriendsScreen> friends;
    {
        QCoro::Task<QPointer<FriendsScreen>> opening = openFriendsPage(guard);
        friends = co_await std::move(opening);
    }
    // Typed into the page's name field and sent with its button.
    FormField *field = friends->findChild<FormField *>(QStringLiteral("friendsName"));
    // The field and the button are found by object name, so renaming either in the Friends page
    // breaks this scene.
    auto *add = friends->findChild<ClmButton *>(QStringLiteral("friendsSend"));
    if (!field || !add)
        throw StateError(QStringLiteral("the Friends page has no request field"));
    field->edit()->setText(friendName);
    add->click();
    {
        // Any message ends this wait, a refusal too. Its text is just printed; whether the two are
        // friends is decided by the list polled below.
        QCoro::Task<> check = require([friends]() { return !friends || friends->message(); }, 8000,
                                      QStringLiteral("the friend request got no answer"));
        co_await std::move(check);
    }
    if (!friends)
        throw StateError(QStringLiteral("the Friends page went away"));
    say(QStringLiteral("send asked ") + friendName + QStringLiteral(" to be friends: ") + friends->message().value_or(QString()));
    {
        // This is where the sender waits for the other process: the name appears in the list once
        // the receiver has accepted.
        QCoro::Task<> waiting = untilListed(QStringLiteral("/api/friends"), friendName,
                                            QStringLiteral("the friend request was not accepted"));
        co_await std::move(waiting);
    }
    say(QStringLiteral("send is friends with ") + friendName);
    qint64 trackId = 0;
    {
        QCoro::Task<qint64> asking = firstTrackId();
        trackId = co_await std::move(asking);
    }
    QPointer<ShareScreen> page;
    {
        QCoro::Task<QPointer<ShareScreen>> opening = shareFromFriendsPage(guard, friends);
        page = co_await std::move(opening);
    }
    {
        QCoro::Task<> sending = sendThroughPage(page, friendName, trackId);
        co_await std::move(sending);
    }
    say(QStringLiteral("send shared track %1 with %2").arg(trackId).arg(friendName));
    // Gives the page time to draw the result before the picture is taken.
    co_await later(kSettleMs);
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    saveWindow(guard, QStringLiteral("social-demo-send"));
    quitSoon();
}

// The receiving half, which must run while the sender is still polling, as each side gives up
// after its own number of rounds.
QCoro::Task<> demoReceive(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    const QString me = demoName("CLM_SOCIAL_DEMO_RECEIVER");
    const QString friendName = demoName("CLM_SOCIAL_DEMO_SENDER");
    {
        QCoro::Task<> signing = signInAs(emailOf(me), kDemoPassword);
        co_await std::move(signing);
    }
    say(QStringLiteral("receive ready as ") + me);
    {
        // The request is awaited on the backend before the Friends page opens, so that the page's
        // first load already contains it and can show the accept button.
        QCoro::Task<> waiting = untilListed(QStringLiteral("/api/friends/pending"), friendName,
                                            QStringLiteral("no friend request came"));
        co_await std::move(waiting);
    }
    QPointer<FriendsScreen> friends;
    {
        QCoro::Task<QPointer<FriendsScreen>> opening = openFriendsPage(guard);
        friends = co_await std::move(opening);
    }
    {
        QCoro::Task<> check = require(
            [friends]() { return !friends || friends->findChild<BusyButton *>(QStringLiteral("pendingAccept")); }, 8000,
            QStringLiteral("the Friends page shows no request to accept"));
        co_await std::move(check);
    }
    if (!friends)
        throw StateError(QStringLiteral("the Friends page went away"));
    // The button is looked up again, as the wait above reports only that it exists.
    friends->findChild<BusyButton *>(QStringLiteral("pendingAccept"))->click();
    {
        // Waits for the page's own friends list and not for the click alone, because the share
        // page opened next must find a friend. A closed page ends the wait too, and the next step
        // then throws for want of its button.
        QCoro::Task<> check = require(
            [friends, friendName]() {
                if (!friends)
                    return true;
                for (const JsonMap &entry : friends->friends()) {
                    if (entry.value(QStringLiteral("username")).toString() == friendName)
                        return true;
                }
                return false;
            },
            8000, QStringLiteral("the accepted friend is not listed"));
        co_await std::move(check);
    }
    say(QStringLiteral("receive accepted ") + friendName);
    QPointer<ShareScreen> page;
    {
        QCoro::Task<QPointer<ShareScreen>> opening = shareFromFriendsPage(guard, friends);
        page = co_await std::move(opening);
    }
    // The share arrives while the page is open: reload until it shows.
    for (int i = 0; i < 600 && page && page->inbox().isEmpty(); ++i) {
        // Up to 600 pauses of 200 make 120000 in all. The page is tested again after the pause,
        // since it can close while this coroutine is suspended.
        co_await later(200);
        if (page)
            page->reload();
    }
    if (!page || page->inbox().isEmpty())
        throw StateError(QStringLiteral("no share arrived"));
    // The first entry is the one reported and played, so an account with older shares may show one
    // of those and not the share just sent.
    const JsonMap share = page->inbox().first();
    const qint64 trackId = share.value(QStringLiteral("track_id")).toInteger();
    say(QStringLiteral("receive saw \"%1\" %2 (track %3)").arg(page->inboxTitles().first(), page->inboxSubtitles().first()).arg(trackId));
    co_await later(kSettleMs);
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    // Taken before playback starts, so that the inbox and the playing state each get a picture of
    // their own.
    saveWindow(guard, QStringLiteral("social-demo-receive-inbox"));

    JsonValue trackReply;
    {
        // The share supplies the track's id, and the track that is queued is built from this
        // separate reply.
        QCoro::Task<JsonValue> asking = scoped<ApiClient>()->get(QStringLiteral("/api/tracks/%1").arg(trackId));
        trackReply = co_await std::move(asking);
    }
    QPointer<PlayerState> player(scoped<PlayerState>());
    {
        QCoro::Task<> playing = player->playQueue({Track::fromJson(trackReply.toMap())}, QStringLiteral("Shared with you"));
        co_await std::move(playing);
    }
    {
        // The id is compared as well as the playing state, so that another track still playing
        // does not count.
        QCoro::Task<> check = require(
            [player, trackId]() { return !player || (player->nowPlaying() && player->nowPlaying()->track.id == trackId && player->playing()); },
            15'000, QStringLiteral("the shared track did not start playing"));
        co_await std::move(check);
    }
    say(QStringLiteral("receive playing track %1").arg(trackId));
    co_await later(kSettleMs);
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    saveWindow(guard, QStringLiteral("social-demo-receive-playing"));
    quitSoon();
}

// The sample "demo" account's share page: its seeded inbox entry and its friend.
QCoro::Task<> share(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> signing = signInQuietly();
        co_await std::move(signing);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    QPointer<ShareScreen> page;
    {
        QCoro::Task<QPointer<ShareScreen>> opening = openSharePage(guard);
        page = co_await std::move(opening);
    }
    // The page may have counted as loaded by its friends line alone, so the inbox needs this wait
    // of its own.
    QCoro::Task<> check = require([page]() { return !page || !page->inbox().isEmpty(); }, 8000,
                                  QStringLiteral("the share page's inbox stayed empty"));
    co_await std::move(check);
}
} // namespace

QCoro::Task<> enterShare(AppShell *shell, QString scene)
{
    // A name that matches neither half falls through to the sample account's page, so a misspelt
    // demo name shows that page and raises no error.
    if (scene == QLatin1String("social-demo-send"))
        co_await demoSend(shell);
    else if (scene == QLatin1String("social-demo-receive"))
        co_await demoReceive(shell);
    else
        co_await share(shell);
}

} // namespace SocialScenes
