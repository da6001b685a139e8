#pragma once
#include "platform/app_scope.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "ui/shell/app_shell.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>

// What the preview's scenes share: waiting on the real clock, looking up
// state objects, and opening a tab the way the host's menus do.
//
// Note: every call of these coroutines is its own statement and only the
// returned task is awaited: GCC 12 may destroy a temporary of a full
// expression that holds a co_await twice (seen in the Release build).
namespace PreviewSupport {

// The file and folder pickers' answers for the scene (put in place of the
// system's dialogs on first use).
struct ScenePickerAnswers {
    QString folder;
    QStringList files;
};
ScenePickerAnswers &pickers();
// A folder of the preview's own data, made when missing.
QString dataFolder(const QString &name);

// Long enough for the slowest transition (a page push, a sheet rising, the
// sign-up step fade, the tab cross-fade) to finish.
constexpr qint64 kSettleMs = 900;

QCoro::Task<> later(qint64 ms);
// Polls `done` until it holds or `timeoutMs` have passed; false on time-out.
QCoro::Task<bool> waitFor(std::function<bool()> done, qint64 timeoutMs);
// As waitFor, but throws StateError(`what`) on time-out.
QCoro::Task<> require(std::function<bool()> done, qint64 timeoutMs, QString what);
// The backend's first catalogue tracks (at most ten), as the track maps it
// sends; throws when none is playable.
QCoro::Task<JsonList> backendTrackMaps();
// Puts the demo account's token into the backend client, without the
// account's own palette (it stays out of the shot).
QCoro::Task<> signInQuietly();
// Signs in to `email` with `password`, registering the account first when
// the backend does not know it yet; the token goes into the app's client.
QCoro::Task<> signInAs(QString email, QString password);
// Opens tab `tab` of the shell as the host's menus do and waits until it shows.
QCoro::Task<> openTab(AppShell *shell, int tab);

// Opens tab `tab` as openTab does and returns the screen it shows; throws
// StateError when the shell goes away, or `missing` when that screen is not
// a T.
template<typename T>
QCoro::Task<QPointer<T>> openTabScreen(AppShell *shell, int tab, QString missing)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> opening = openTab(shell, tab);
        co_await std::move(opening);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    QPointer<T> screen(qobject_cast<T *>(guard->currentScreen()));
    if (!screen)
        throw StateError(missing);
    co_return screen;
}

template<typename T>
T *scoped()
{
    T *object = AppScope::current() ? AppScope::current()->read<T>() : nullptr;
    if (!object)
        throw StateError(QStringLiteral("the app scope has no %1").arg(QString::fromLatin1(T::staticMetaObject.className())));
    return object;
}

} // namespace PreviewSupport
