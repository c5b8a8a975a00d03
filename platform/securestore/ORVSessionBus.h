// Whether this process knows a D-Bus session bus, for the keychains that
// reach the Secret Service over it.
#pragma once

namespace orv {

// True when the environment names a session bus (DBUS_SESSION_BUS_ADDRESS) or
// the runtime folder holds a bus socket. D-Bus would otherwise start a bus of
// its own (autolaunch), which the library never leaves behind, so a keychain
// asks only a bus this test answers true for.
bool sessionBusKnown();

}  // namespace orv
