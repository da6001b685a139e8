/*
 * Opens the For You page on one of its tabs, or the Music DNA page, and returns once the content
 * is in. enter() maps the scene name to a tab or to the other page. Both coroutines create the
 * screen, push it without awaiting the push and then poll the screen through a QPointer, so a page
 * that closes early ends in a StateError and is not used after deletion.
 */
#include "for_you_scenes.h"

#include "preview_support.h"

#include "platform/fire_and_forget.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/kit/navigator.h"
#include "ui/library/for_you_screen.h"
#include "ui/library/music_dna_screen.h"
#include "ui/shell/app_shell.h"

#include <QPointer>

namespace ForYouScenes {
namespace {
using namespace PreviewSupport;

// The For You page on `tab`, once its recommendations are in.
QCoro::Task<> forYou(AppShell *shell, int tab)
{
    QPointer<AppShell> guard(shell);
    // Only the social tab needs an account; the mix and charts scenes do not sign in here.
    if (tab == ForYouScreen::SocialTab) {
        // The friends' activity is the sample account's.
        QCoro::Task<> signingIn = signInQuietly();
        co_await std::move(signingIn);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    QPointer<ForYouScreen> screen(new ForYouScreen());
    fireAndForget(guard->navigator()->push(screen));
    {
        // The end of loading alone would also accept an empty page, so at least one row is
        // required as well.
        QCoro::Task<> check = require([screen]() { return !screen || (!screen->isLoading() && screen->rows()->rowCount() > 0); }, 5000,
                                      QStringLiteral("the For You page shows no recommendations"));
        co_await std::move(check);
    }
    if (!screen)
        throw StateError(QStringLiteral("the For You page closed"));
    // The tab is chosen after the first rows are in, so the wait above is for the page as it opens
    // and not for the chosen tab.
    screen->setTab(tab);
    // Covers come in after the rows.
    co_await later(2 * kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("the For You page closed"));
}

// The Music DNA page of the signed-in sample account.
QCoro::Task<> musicDna(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> signingIn = signInQuietly();
        co_await std::move(signingIn);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    QPointer<MusicDnaScreen> screen(new MusicDnaScreen());
    fireAndForget(guard->navigator()->push(screen));
    {
        // Unlike the For You wait, this asks only that loading has ended and not that there is
        // anything to show.
        QCoro::Task<> check = require([screen]() { return !screen || !screen->isLoading(); }, 5000,
                                      QStringLiteral("the Music DNA page never loaded"));
        co_await std::move(check);
    }
    co_await later(kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("the Music DNA page closed"));
}
} // namespace

QStringList names()
{
    return QStringList{QStringLiteral("for-you"), QStringLiteral("for-you-charts"), QStringLiteral("for-you-social"),
                       QStringLiteral("music-dna")};
}

// Names are compared in full, so "for-you" does not catch the longer names that begin with it. An
// unknown name throws before a page is opened.
QCoro::Task<> enter(AppShell *shell, QString scene)
{
    if (scene == QLatin1String("for-you"))
        co_await forYou(shell, ForYouScreen::MixTab);
    else if (scene == QLatin1String("for-you-charts"))
        co_await forYou(shell, ForYouScreen::ChartsTab);
    else if (scene == QLatin1String("for-you-social"))
        co_await forYou(shell, ForYouScreen::SocialTab);
    else if (scene == QLatin1String("music-dna"))
        co_await musicDna(shell);
    else
        throw StateError(QStringLiteral("no For You scene ") + scene);
}

} // namespace ForYouScenes
