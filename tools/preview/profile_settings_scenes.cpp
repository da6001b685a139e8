/*
 * Signs in on the Profile tab, then scrolls to the settings or the account actions, and for the
 * deletion scene opens the dialog and fills in its password. Each step waits for the widgets of
 * the one before, and the screen is held in a QPointer because it may be destroyed during a wait.
 * The account must be signed out at the start, or the first wait times out.
 */
#include "profile_scenes.h"

#include "preview_support.h"

#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "ui/account/auth_gate.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/navigator.h"
#include "ui/profile/profile_settings.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/form_field.h"

#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace PreviewSupport;

namespace {

// The Profile tab's screen once the account is signed in.
QCoro::Task<QPointer<QWidget>> signedInProfile(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> opening = openTab(shell, AppShell::kProfileTab);
        co_await std::move(opening);
    }
    {
        // Signed out first (the form settles); then the token alone, so the
        // account's own palette stays out of the shot.
        QCoro::Task<> check = require([guard]() {
            QWidget *screen = guard ? guard->currentScreen() : nullptr;
            auto *gate = screen ? screen->findChild<AuthGate *>() : nullptr;
            // A vanished shell ends the wait early; the check before the return then reports it.
            // Otherwise the form must be there and settled before the token goes in.
            return !guard || (gate && gate->metaSettled());
        }, 5000, QStringLiteral("the Profile tab shows no sign-in form (signed in? use a fresh home)"));
        co_await std::move(check);
    }
    {
        QCoro::Task<> signingIn = signInQuietly();
        co_await std::move(signingIn);
    }
    {
        // The screen is looked up anew on each poll, so it does not matter whether signing in
        // keeps the old widget or replaces it.
        QCoro::Task<> check = require([guard]() {
            QWidget *screen = guard ? guard->currentScreen() : nullptr;
            return !guard || (screen && screen->findChild<AccountActions *>());
        }, 5000, QStringLiteral("the Profile tab shows no account actions after signing in"));
        co_await std::move(check);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    co_return QPointer<QWidget>(guard->currentScreen());
}

// Scrolls the screen's list so that `target` starts near its top (or the
// list ends).
void scrollTo(QWidget *screen, QWidget *target, int above)
{
    auto *scroll = screen->findChild<QScrollArea *>();
    if (!scroll || !target || !scroll->widget())
        throw StateError(QStringLiteral("the Profile list cannot be scrolled to its settings"));
    // With the target 900 px down the list and `above` 100 this gives 800; if the bar ends at 650,
    // the list stops there. A target nearer the top than `above` gives a negative value, which the
    // scroll bar raises to its minimum.
    const int y = target->mapTo(scroll->widget(), QPoint(0, 0)).y() - above;
    scroll->verticalScrollBar()->setValue(qMin(y, scroll->verticalScrollBar()->maximum()));
}

} // namespace

namespace ProfileScenes {

QCoro::Task<> enterSettings(AppShell *shell, QString scene)
{
    QPointer<QWidget> screen = co_await signedInProfile(shell);
    {
        QCoro::Task<> waiting = later(kSettleMs);
        co_await std::move(waiting);
    }
    // The screen may have gone during the settling time, and everything below uses it directly.
    if (!screen)
        throw StateError(QStringLiteral("the Profile tab went away"));
    if (scene == QLatin1String("profile-settings")) {
        // The lyrics picker, the privacy switches and the swatches.
        scrollTo(screen, screen->findChild<LyricsLanguagePicker *>(), 100);
        co_return;
    }
    auto *actions = screen->findChild<AccountActions *>();
    // Throws when `actions` is null, so the deletion step below can use the pointer without a
    // check of its own.
    scrollTo(screen, actions, 0);
    if (scene == QLatin1String("profile-danger"))
        co_return;
    if (scene != QLatin1String("profile-delete"))
        throw StateError(QStringLiteral("no such scene: ") + scene);
    // Started without being awaited, because the steps below have to run while the dialog is open.
    fireAndForget(actions->confirmDeleteAccount());
    {
        QCoro::Task<> check = require([screen]() {
            // Searched from the window rather than the screen, so the field is found even if the
            // dialog is not a child of the Profile screen.
            return !screen || screen->window()->findChild<FormField *>(QStringLiteral("deleteAccountPassword"));
        }, 3000, QStringLiteral("the deletion dialog did not open"));
        co_await std::move(check);
    }
    if (!screen)
        throw StateError(QStringLiteral("the Profile tab went away"));
    auto *field = screen->window()->findChild<FormField *>(QStringLiteral("deleteAccountPassword"));
    field->edit()->setText(QStringLiteral("hunter22"));
    field->edit()->setFocus(Qt::OtherFocusReason);
    // Lets the dialog and the focused field come to rest before the scene counts as reached.
    QCoro::Task<> waiting = later(kSettleMs);
    co_await std::move(waiting);
}

} // namespace ProfileScenes
