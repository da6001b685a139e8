/*
 * Brings the home page into the state a scene name asks for, as one coroutine that signs in, opens
 * the first tab and waits for the stories strip to fill. That start is shared by all scenes, and a
 * name with no branch of its own ends there after a settling pause. Widgets are held in QPointer
 * because they can be destroyed while the coroutine is suspended, and a missing page or widget is
 * reported by throwing StateError.
 */
#include "social_scenes.h"

#include "preview_support.h"

#include "ui/browse/home_screen.h"
#include "ui/kit/modal_dialog.h"
#include "ui/shell/app_shell.h"
#include "ui/social/native_ad_card.h"
#include "ui/social/stories_rail.h"

#include <QScrollArea>
#include <QScrollBar>

namespace SocialScenes {

// Home's feed as "demo" sees it: the stories strip at the top
// (`home-stories`), the newest story open (`story-dialog`), and the page
// scrolled down to the sponsored card (`home-ad`).
QCoro::Task<> enterFeed(AppShell *shell, QString scene)
{
    {
        QCoro::Task<> signing = PreviewSupport::signInQuietly();
        co_await std::move(signing);
    }
    QPointer<HomeScreen> home;
    {
        QCoro::Task<QPointer<HomeScreen>> opening =
            PreviewSupport::openTabScreen<HomeScreen>(shell, 0, QStringLiteral("Home is not on the first tab"));
        home = co_await std::move(opening);
    }
    if (!home)
        throw StateError(QStringLiteral("Home went away"));
    QPointer<StoriesRail> rail = home->findChild<StoriesRail *>();
    if (!rail)
        throw StateError(QStringLiteral("Home has no stories strip"));
    {
        // The lambda tests the rail too, since it runs again after suspensions; a destroyed rail
        // counts as not ready.
        QCoro::Task<> waiting = PreviewSupport::require([rail]() { return rail && !rail->stories().isEmpty(); }, 8000,
                                                        QStringLiteral("the stories strip stayed empty"));
        co_await std::move(waiting);
    }
    if (scene == QLatin1String("story-dialog")) {
        rail->openStory(rail->stories().constFirst());
    } else if (scene == QLatin1String("home-ad")) {
        QPointer<NativeAdCard> card = home->findChild<NativeAdCard *>();
        if (!card)
            throw StateError(QStringLiteral("Home has no sponsored card"));
        QCoro::Task<> waiting = PreviewSupport::require([card]() { return card && card->ad().has_value(); }, 8000,
                                                        QStringLiteral("the sponsored card stayed empty"));
        co_await std::move(waiting);
        // The card has only just got its ad, so the event loop gets time to lay it out before its
        // position is used.
        QCoro::Task<> settling = PreviewSupport::later(300);
        co_await std::move(settling);
        // Both pointers are tested again because the pause may have outlived them. The 40 keeps a
        // vertical margin in pixels around the card.
        if (home && card)
            home->scrollArea()->ensureWidgetVisible(card, 0, 40);
    }
    QCoro::Task<> settling = PreviewSupport::later(PreviewSupport::kSettleMs);
    co_await std::move(settling);
}

} // namespace SocialScenes
