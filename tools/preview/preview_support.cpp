/*
 * Gives the preview scenes their waits, sign-ins, tab changes, picker answers and track data.
 * Waiting is built in layers: later sleeps, waitFor polls a condition between sleeps, and require
 * turns a time-out into a StateError. The sign-ins talk to the backend through the ApiClient of
 * the app scope, so that scope must be up before they run. Failures reach the calling scene as
 * exceptions.
 */
#include "preview_support.h"

#include "bridge/macos_bridge.h"
#include "domain/api/api_client.h"
#include "domain/models/track.h"
#include "ui/player/play_tracks.h"
#include "platform/scheduler.h"
#include "state/auth_state.h"
#include "ui/kit/file_pickers.h"
#include "ui/shell/app_shell.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>

namespace PreviewSupport {
namespace {
class ScenePickers : public FilePickers {
public:
    ScenePickerAnswers answers;
    QCoro::Task<QStringList> pickFiles(QWidget *, QStringList) override { co_return answers.files; }
    QCoro::Task<QString> pickFolder(QWidget *) override { co_return answers.folder; }
};
} // namespace

ScenePickerAnswers &pickers()
{
    // Created on the first call and kept for the rest of the process, so the returned reference
    // stays valid and answers set through it are still there on the next call.
    static ScenePickers *scene = new ScenePickers();
    FilePickers::setOverride(scene);
    return scene->answers;
}

QString dataFolder(const QString &name)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/') + name;
    QDir().mkpath(dir);
    return dir;
}
namespace {
constexpr qint64 kPollMs = 50;
constexpr int kMaxTracks = 10;
} // namespace

// The backend's first catalogue tracks, as the track maps it sends.
QCoro::Task<JsonList> backendTrackMaps()
{
    QCoro::Task<JsonValue> asking = scoped<ApiClient>()->get(QStringLiteral("/api/tracks"));
    const JsonValue reply = co_await std::move(asking);
    // The list may come bare or wrapped in an object under "items". Entries that are not maps are
    // skipped and do not count towards kMaxTracks.
    const JsonList list = reply.isArray() ? reply.toArray() : reply.toMap().value(QStringLiteral("items")).toArray();
    JsonList maps;
    for (const JsonValue &item : list)
        if (item.isMap() && maps.size() < kMaxTracks)
            maps.append(item);
    // Only the kept maps are tested: if the first ten are unplayable this throws, even when an
    // eleventh would play.
    if (playableTracksFromMaps(maps).isEmpty())
        throw StateError(QStringLiteral("the backend lists no playable tracks"));
    co_return maps;
}

QCoro::Task<> later(qint64 ms) { co_await Scheduler::instance().delay(ms); }

QCoro::Task<bool> waitFor(std::function<bool()> done, qint64 timeoutMs)
{
    // Counts the sleeps asked for, not the time `done` itself takes. With timeoutMs 120 the
    // condition is tested at 0, 50 and 100 ms and a last time after the third sleep, at about 150
    // ms; with 0 it is tested just once, below the loop.
    for (qint64 waited = 0; waited < timeoutMs; waited += kPollMs) {
        if (done())
            co_return true;
        co_await later(kPollMs);
    }
    co_return done();
}

QCoro::Task<> require(std::function<bool()> done, qint64 timeoutMs, QString what)
{
    QCoro::Task<bool> waiting = waitFor(std::move(done), timeoutMs);
    const bool met = co_await std::move(waiting);
    if (!met)
        throw StateError(what);
}

QCoro::Task<> signInQuietly()
{
    // The account's first lookup restores the stored sign-in (none here);
    // let it settle before the token goes in.
    AuthState *auth = scoped<AuthState>();
    co_await later(kSettleMs);
    ApiClient *api = scoped<ApiClient>();
    JsonMap credentials;
    credentials.insert(QStringLiteral("username"), QStringLiteral("demo@calimora.test"));
    credentials.insert(QStringLiteral("password"), QStringLiteral("demo-password-1"));
    QCoro::Task<JsonValue> signingIn = api->post(QStringLiteral("/api/auth/login"), JsonValue(credentials));
    const JsonValue reply = co_await std::move(signingIn);
    const QString token = reply.toMap().value(QStringLiteral("access_token")).toString();
    if (token.isEmpty())
        throw StateError(QStringLiteral("the backend gave no token"));
    api->setToken(token);
    // The token went into the client without passing through AuthState, so its listeners have to
    // be told by hand.
    auth->notifyListeners();
}

QCoro::Task<> signInAs(QString email, QString password)
{
    AuthState *auth = scoped<AuthState>();
    co_await later(kSettleMs); // the stored sign-in (none) settles first
    ApiClient *api = scoped<ApiClient>();
    JsonMap account;
    account.insert(QStringLiteral("email"), email);
    account.insert(QStringLiteral("password"), password);
    account.insert(QStringLiteral("terms_accepted"), true);
    QString token;
    // A registration that throws and one that brings no token both leave `token` empty, which
    // leads to the login below. That login stands after the handler because C++ allows no co_await
    // inside a catch block.
    try {
        QCoro::Task<JsonValue> registering = api->post(QStringLiteral("/api/auth/register"), JsonValue(account));
        const JsonValue reply = co_await std::move(registering);
        token = reply.toMap().value(QStringLiteral("access_token")).toString();
    } catch (...) {
        // Taken: registered earlier (another copy of the app, another shot).
    }
    if (token.isEmpty()) {
        JsonMap credentials;
        // Login expects the address under "username", while registration takes it under "email".
        credentials.insert(QStringLiteral("username"), email);
        credentials.insert(QStringLiteral("password"), password);
        QCoro::Task<JsonValue> signingIn = api->post(QStringLiteral("/api/auth/login"), JsonValue(credentials));
        const JsonValue reply = co_await std::move(signingIn);
        token = reply.toMap().value(QStringLiteral("access_token")).toString();
    }
    if (token.isEmpty())
        throw StateError(QStringLiteral("the backend gave no token"));
    api->setToken(token);
    auth->notifyListeners();
}

QCoro::Task<> openTab(AppShell *shell, int tab)
{
    if (MacosDesktopBridge::instance().onNavigate)
        MacosDesktopBridge::instance().onNavigate(tab);
    else
        shell->selectTab(tab);
    QPointer<AppShell> guard(shell);
    {
        // A destroyed shell also ends the wait, so it is reported below at once instead of after
        // the full 3 seconds. A live shell must both show the tab and have finished its
        // cross-fade.
        QCoro::Task<> check = require([guard, tab]() { return !guard || (guard->tab() == tab && !guard->isCrossFading()); }, 3000,
                     QStringLiteral("tab %1 did not open").arg(tab));
        co_await std::move(check);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
}

} // namespace PreviewSupport
