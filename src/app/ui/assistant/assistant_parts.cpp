/*
 * Stores two callbacks: one finds the Navigator around the calling widget and pushes a new chat
 * page onto it, doing nothing without one; the other builds a score export page for a track and
 * returns it.
 */
#include "ui/assistant/assistant_parts.h"

#include "platform/fire_and_forget.h"
#include "ui/assistant/nelo_screen.h"
#include "ui/assistant/staff_export_screen.h"
#include "ui/browse/discover_header.h"
#include "ui/kit/navigator.h"
#include "ui/player/player_menus.h"

void AssistantParts::install()
{
    DiscoverHeader::hooks().openNelo = [](QWidget *context) {
        if (Navigator *nav = Navigator::of(context))
            fireAndForget(nav->push(new NeloScreen()));
    };
    PlayerMenus::pages().staffExport = [](Track track) -> QWidget * { return new StaffExportScreen(std::move(track)); };
}
