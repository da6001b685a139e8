#include "profile_scenes.h"

#include "preview_support.h"

#include "domain/api/api_client.h"
#include "state/auth_state.h"
#include "state/theme_state.h"
#include "ui/account/auth_gate.h"
#include "ui/profile/profile_screen.h"
#include "ui/shell/app_shell.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace ProfileScenes {

namespace {
using PreviewSupport::later;
using PreviewSupport::require;
using PreviewSupport::scoped;

// The Profile tab's screen of the shell, or null.
ProfileScreen *profileOf(const QPointer<AppShell> &shell)
{
    return shell ? qobject_cast<ProfileScreen *>(shell->currentScreen()) : nullptr;
}

// Signs the demo account in with its names, keeping the shot's palette: the
// account is told that palette first, so the one it brings is the same.
QCoro::Task<> signInKeepingPalette()
{
    QCoro::Task<> quietly = PreviewSupport::signInQuietly();
    co_await std::move(quietly);
    ApiClient *api = scoped<ApiClient>();
    JsonMap settings;
    settings.insert(QStringLiteral("ui_theme"), scoped<ThemeState>()->uiTheme());
    QCoro::Task<JsonValue> telling = api->patch(QStringLiteral("/api/auth/me/settings"), settings);
    co_await std::move(telling);
    QCoro::Task<> signingIn = scoped<AuthState>()->login(QStringLiteral("demo"),
                                                         qEnvironmentVariable("CLM_DEV_DEMO_PASSWORD", QStringLiteral("demo-password-1")),
                                                         QStringLiteral("en"));
    co_await std::move(signingIn);
}
} // namespace

QCoro::Task<> enterHub(AppShell *shell, QString scene)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> opening = PreviewSupport::openTab(shell, AppShell::kProfileTab);
        co_await std::move(opening);
    }
    // The account settles first (signed out: the form shows).
    {
        QCoro::Task<> check = require([guard]() { return !guard || (profileOf(guard) && profileOf(guard)->gate()); }, 5000,
                                      QStringLiteral("the Profile tab shows no sign-in form (signed in? use a fresh home)"));
        co_await std::move(check);
    }
    if (scene == QLatin1String("profile-signed-out")) {
        QCoro::Task<> check = require([guard]() { return !guard || !profileOf(guard) || profileOf(guard)->gate()->metaSettled(); },
                                      5000, QStringLiteral("the sign-in form did not settle"));
        co_await std::move(check);
        co_return;
    }
    {
        QCoro::Task<> signingIn = signInKeepingPalette();
        co_await std::move(signingIn);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    // A new visit of the tab loads the flags and the overview.
    {
        QCoro::Task<> opening = PreviewSupport::openTab(shell, AppShell::kProfileTab);
        co_await std::move(opening);
    }
    {
        QCoro::Task<> check = require(
            [guard]() {
                ProfileScreen *profile = profileOf(guard);
                return !guard || (profile && profile->overview() && profile->privacyLoaded());
            },
            5000, QStringLiteral("the Profile tab shows no overview"));
        co_await std::move(check);
    }
    // The privacy switches at the top, for a look at the middle of the list.
    if (scene == QLatin1String("profile-hub-privacy")) {
        ProfileScreen *profile = profileOf(guard);
        auto *scroll = profile ? profile->findChild<QScrollArea *>() : nullptr;
        QWidget *section = profile ? profile->findChild<QWidget *>(QStringLiteral("privacySection")) : nullptr;
        if (!scroll || !section)
            throw StateError(QStringLiteral("the Profile tab shows no privacy section"));
        scroll->verticalScrollBar()->setValue(section->mapTo(scroll->widget(), QPoint(0, 0)).y() - 24);
    }
    co_await later(PreviewSupport::kSettleMs);
}

} // namespace ProfileScenes
