/*
 * Stores two callbacks that build a devices screen when called: openCast starts the cast sheet's
 * task without waiting for it, and wave returns a new page.
 */
#include "ui/devices/devices_parts.h"

#include "platform/fire_and_forget.h"
#include "ui/devices/cast_sheet.h"
#include "ui/devices/wave_screen.h"
#include "ui/local/local_player_screen.h"
#include "ui/player/player_menus.h"

void DevicesParts::install()
{
    LocalPlayerScreen::hooks().openCast = [](QWidget *context, QString path, QString title) {
        fireAndForget(CastSheet::show(context, path, title));
    };
    PlayerMenus::pages().wave = []() -> QWidget * { return new WaveScreen(); };
}
