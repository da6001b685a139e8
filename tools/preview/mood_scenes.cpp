/*
 * Puts the Mood tab into one of two states for a shot: `mood` lists the weather mix for Lagos,
 * `mood-cards` shows a city chosen and a tempo typed. enter() picks the coroutine by name and
 * throws on a name it does not know. Both coroutines open the tab and choose the city first, and
 * end with a pause so that the view can settle before the caller goes on.
 */
#include "mood_scenes.h"

#include "preview_support.h"

#include "ui/kit/virtual_list.h"
#include "ui/library/mood_screen.h"
#include "ui/shell/app_shell.h"

#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>

namespace MoodScenes {
namespace {
using namespace PreviewSupport;

constexpr int kMoodTab = 2;
constexpr int kLagos = 4;

// The Mood tab with the weather mix for Lagos listed, scrolled so that the
// mix's heading and its first rows show under the cards.
QCoro::Task<> weatherMix(AppShell *shell)
{
    QCoro::Task<QPointer<MoodScreen>> opening = openTabScreen<MoodScreen>(shell, kMoodTab, QStringLiteral("the Mood tab shows no mood screen"));
    QPointer<MoodScreen> screen = co_await std::move(opening);
    screen->chooseCity(kLagos);
    {
        QCoro::Task<> fetching = screen->fetchWeather();
        co_await std::move(fetching);
    }
    {
        // A closed screen ends this wait too, so the lambda never reads a deleted one; the check
        // below tells that case from a mix that came in.
        QCoro::Task<> check = require([screen]() { return !screen || !screen->mixTracks().isEmpty(); }, 5000,
                                      QStringLiteral("the weather mix did not come in"));
        co_await std::move(check);
    }
    if (!screen)
        throw StateError(QStringLiteral("the Mood tab closed"));
    if (QWidget *title = screen->findChild<QWidget *>(QStringLiteral("mixTitle"))) {
        QScrollBar *bar = screen->list()->verticalScrollBar();
        // A title at y 300 scrolls the list to 284, which leaves 16 pixels above it; one at y 10
        // would give -6 and is held at 0.
        bar->setValue(qMax(0, title->y() - 16));
    }
    co_await later(kSettleMs);
}

// The Mood tab as it opens, a city chosen and the tempo typed.
QCoro::Task<> cards(AppShell *shell)
{
    QCoro::Task<QPointer<MoodScreen>> opening = openTabScreen<MoodScreen>(shell, kMoodTab, QStringLiteral("the Mood tab shows no mood screen"));
    QPointer<MoodScreen> screen = co_await std::move(opening);
    screen->chooseCity(kLagos);
    screen->bpmField()->setText(QStringLiteral("124"));
    co_await later(kSettleMs);
}

} // namespace

QStringList names() { return {QStringLiteral("mood"), QStringLiteral("mood-cards")}; }

QCoro::Task<> enter(AppShell *shell, QString scene)
{
    if (scene == QLatin1String("mood"))
        co_await weatherMix(shell);
    else if (scene == QLatin1String("mood-cards"))
        co_await cards(shell);
    else
        throw StateError(QStringLiteral("no mood scene ") + scene);
}

} // namespace MoodScenes
