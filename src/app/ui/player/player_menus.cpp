#include "ui/player/player_menus.h"

namespace PlayerMenus {
void openMoreSheet(PlayerScreen *) {}
void openContextMenu(PlayerScreen *) {}
} // namespace PlayerMenus
