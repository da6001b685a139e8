/*
 * Signs in before it opens Home, so that Home loads as that account, then waits for the activity
 * rows and scrolls the rail near the top of the view. The scroll comes after a pause for the
 * covers, so the rail's position is read once the layout has had time to settle.
 */
#include "social_scenes.h"

#include "preview_support.h"

#include "ui/browse/home_screen.h"
#include "ui/shell/app_shell.h"
#include "ui/social/social_rail.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace SocialScenes {
using namespace PreviewSupport;

// Home as the sample account sees it, scrolled to its friends' activity.
QCoro::Task<> enterRail(AppShell *shell, QString scene)
{
    (void)scene;
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> signingIn = signInQuietly();
        co_await std::move(signingIn);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    QPointer<HomeScreen> home;
    {
        QCoro::Task<QPointer<HomeScreen>> opening = openTabScreen<HomeScreen>(guard, 0, QStringLiteral("Home is not showing"));
        home = co_await std::move(opening);
    }
    {
        QCoro::Task<> check = require(
            [home]() {
                // Looked up anew at each test, because the rail may be created after Home appears.
                const SocialRail *rail = home ? home->findChild<SocialRail *>() : nullptr;
                return !home || (rail && !rail->rows().isEmpty());
            },
            5000, QStringLiteral("the friends' activity never showed"));
        co_await std::move(check);
    }
    if (!home)
        throw StateError(QStringLiteral("Home closed"));
    // Covers come in after the rows.
    co_await later(2 * kSettleMs);
    if (!home)
        throw StateError(QStringLiteral("Home closed"));
    // The rail's top is measured inside the scrolled content, so the current scroll position does
    // not matter. A top of 900 scrolls to 884, and one of 10 gives -6, which the scroll bar limits
    // to its minimum.
    if (SocialRail *rail = home->findChild<SocialRail *>())
        home->scrollArea()->verticalScrollBar()->setValue(rail->mapTo(home->scrollArea()->widget(), QPoint(0, 0)).y() - 16);
    co_await later(kSettleMs);
}

} // namespace SocialScenes
