/*
 * Drives the real pages by their own buttons: it queues the backend's tracks, opens the player,
 * goes through its more sheet to the score export page and starts the export there. Each stage
 * needs the page the previous one opened, so the order is fixed. The shell and pages are held in
 * QPointers, because they can be destroyed while the coroutine is suspended, and a stage that
 * finds its page gone throws.
 */
#include "assistant_scenes.h"

#include "preview_support.h"

#include "platform/errors.h"
#include "state/player_state.h"
#include "ui/assistant/staff_export_screen.h"
#include "ui/kit/navigator.h"
#include "ui/player/play_tracks.h"
#include "ui/player/player_menu_entry.h"
#include "ui/player/player_screen.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/busy_button.h"

#include <QPointer>
#include <QScrollArea>

using namespace PreviewSupport;

namespace AssistantScenes {

// A catalogue track playing on the cloud player, the score export opened from
// the player's more sheet, and its result with the preview of the score.
QCoro::Task<> enterScoreExport(AppShell *shell, QString scene)
{
    Q_UNUSED(scene);
    QPointer<AppShell> guard(shell);
    PlayerState *player = scoped<PlayerState>();
    const JsonList maps = co_await backendTrackMaps();
    QCoro::Task<> playing = player->playQueue(playableTracksFromMaps(maps), QStringLiteral("Preview"));
    co_await std::move(playing);
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    QPointer<PlayerScreen> screen(PlayerScreen::open(guard->navigator()));
    co_await later(2 * kSettleMs);
    if (!screen || !PlayerScreen::hooks().openMoreSheet)
        throw StateError(QStringLiteral("the player has no more sheet"));
    PlayerScreen::hooks().openMoreSheet(screen);
    co_await later(kSettleMs);
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    // Searched from the window and not from the player, so the entry is found wherever in the
    // window the sheet is parented.
    auto *entry = guard->window()->findChild<PlayerMenuEntry *>(QStringLiteral("staffExportEntry"));
    if (!entry)
        throw StateError(QStringLiteral("the more sheet has no score export entry"));
    entry->click();
    // A shell that has gone keeps this condition false, so that case ends by the 4000 limit.
    co_await require([guard]() {
        return guard && qobject_cast<StaffExportScreen *>(guard->navigator()->currentPage()) != nullptr;
    }, 4000, QStringLiteral("the score export page"));
    co_await later(kSettleMs);
    QPointer<StaffExportScreen> page(qobject_cast<StaffExportScreen *>(guard->navigator()->currentPage()));
    if (!page)
        throw StateError(QStringLiteral("the score export page closed"));
    page->generateButton()->click();
    co_await require([page]() { return page && page->result().has_value(); }, 8000, QStringLiteral("the score"));
    co_await later(2 * kSettleMs); // the preview image comes in
    if (!page)
        throw StateError(QStringLiteral("the score export page closed"));
    // Down to the result, so that a small window shows the preview.
    auto *scroll = page->findChild<QScrollArea *>();
    auto *card = page->findChild<QWidget *>(QStringLiteral("scorePreviewCard"));
    // Scrolling is optional: without a scroll area or a card the scene still completes. The
    // margins are 0 sideways and 16 above and below the card.
    if (scroll && card)
        scroll->ensureWidgetVisible(card, 0, 16);
    co_await later(kSettleMs);
}

} // namespace AssistantScenes
