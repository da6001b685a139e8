#pragma once
#include <qcoro/qcorotask.h>

// Nothing needs granting on the desktop: always true.
inline QCoro::Task<bool> ensureBluetoothPermissions() { co_return true; }
