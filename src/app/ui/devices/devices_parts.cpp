#include "ui/devices/devices_parts.h"

#include "platform/fire_and_forget.h"
#include "ui/devices/cast_sheet.h"
#include "ui/local/local_player_screen.h"

void DevicesParts::install()
{
    LocalPlayerScreen::hooks().openCast = [](QWidget *context, QString path, QString title) {
        fireAndForget(CastSheet::show(context, path, title));
    };
}
