#pragma once

class PlayerScreen;

// The two sheets of the player screen: the more sheet behind the top bar's
// more button and the context menu of the playing track.
namespace PlayerMenus {
void openMoreSheet(PlayerScreen *screen);
void openContextMenu(PlayerScreen *screen);
} // namespace PlayerMenus
