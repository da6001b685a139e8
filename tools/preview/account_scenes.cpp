/*
 * Brings the shell to one of three account views: the password sheet showing its error, the About
 * page, or the plain Profile tab. enterAccount picks the view by scene name and hands over to a
 * coroutine. Since the shell can be destroyed while a coroutine waits, the helpers keep it in a
 * QPointer and test that again before they touch it. A shell or page that has gone ends the scene
 * with a StateError.
 */
#include "profile_scenes.h"

#include "preview_support.h"

#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "ui/kit/navigator.h"
#include "ui/profile/about_features_screen.h"
#include "ui/profile/change_password_sheet.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/form_field.h"

#include <QLineEdit>
#include <QPointer>

namespace ProfileScenes {

namespace {
// The password sheet over the Profile tab, signed in, after a new password
// that is too short was submitted: the red message shows.
QCoro::Task<> passwordSheet(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> signingIn = PreviewSupport::signInQuietly();
        co_await std::move(signingIn);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    {
        QCoro::Task<> opening = PreviewSupport::openTab(guard, AppShell::kProfileTab);
        co_await std::move(opening);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    AuthState *auth = PreviewSupport::scoped<AuthState>();
    const AppStrings strings = PreviewSupport::scoped<LocaleState>()->s();
    // The sheet belongs to the screen's widgets and can be deleted during the settle wait below,
    // so only a QPointer to it is kept and tested before the fields are filled.
    QPointer<ChangePasswordSheet> sheet(ChangePasswordSheet::show(guard->currentScreen(), strings, auth));
    {
        QCoro::Task<> settling = PreviewSupport::later(PreviewSupport::kSettleMs);
        co_await std::move(settling);
    }
    if (!sheet)
        throw StateError(QStringLiteral("the password sheet closed"));
    sheet->currentField()->edit()->setText(QStringLiteral("demo-password-1"));
    // Both new-password fields get the same five characters, so they match and only the length is
    // left to complain about.
    sheet->newField()->edit()->setText(QStringLiteral("short"));
    sheet->confirmField()->edit()->setText(QStringLiteral("short"));
    sheet->submit();
    sheet->newField()->edit()->setFocus();
}

// The About page pushed over the shell.
QCoro::Task<> about(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> opening = PreviewSupport::openTab(shell, AppShell::kProfileTab);
        co_await std::move(opening);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    auto *page = new AboutFeaturesScreen();
    QPointer<AboutFeaturesScreen> shown(page);
    // The push is started but not awaited, so the scene can go on to the settle wait while the
    // page is up.
    fireAndForget(guard->navigator()->push(page));
    {
        QCoro::Task<> settling = PreviewSupport::later(PreviewSupport::kSettleMs);
        co_await std::move(settling);
    }
    if (!shown)
        throw StateError(QStringLiteral("the About page went away"));
}
} // namespace

QCoro::Task<> enterAccount(AppShell *shell, QString scene)
{
    // Only the password sheet signs in. A name that matches neither branch is not an error here:
    // it gives the Profile tab alone.
    if (scene == QLatin1String("password-sheet"))
        co_await passwordSheet(shell);
    else if (scene == QLatin1String("about"))
        co_await about(shell);
    else
        co_await PreviewSupport::openTab(shell, AppShell::kProfileTab);
}

} // namespace ProfileScenes
