#include "ui/listening/listening_parts.h"

#include "ui/listening/karaoke_stem_screen.h"
#include "ui/player/player_menus.h"

void ListeningParts::install()
{
    PlayerMenus::pages().karaoke = []() -> QWidget * { return new KaraokeStemScreen(); };
}
