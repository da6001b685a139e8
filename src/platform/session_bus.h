#pragma once

// The desktop session bus, as far as this process may use it.
//
// With no session bus, libdbus (used by the toolkit's accessibility and theme
// code and by the keyring client) "autolaunches" a bus daemon of its own that
// outlives the app. These functions decide from the environment alone, never
// connecting to or launching anything.
namespace SessionBus {

// Whether there is a session bus to talk to: DBUS_SESSION_BUS_ADDRESS names
// one (with no "autolaunch:" entry, and not the address keepFromLaunching()
// sets) or, when that is unset, the user's bus socket $XDG_RUNTIME_DIR/bus
// exists.
bool available();

// When there is no session bus, sets DBUS_SESSION_BUS_ADDRESS to an address
// libdbus refuses without launching anything. Call it first thing in main(),
// before the toolkit starts.
void keepFromLaunching();

// The address keepFromLaunching() sets.
inline constexpr const char *kDisabledAddress = "disabled:";

} // namespace SessionBus
