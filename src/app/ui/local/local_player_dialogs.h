#pragma once
#include <QString>
#include <qcoro/qcorotask.h>

class LocalPlayerState;
class QWidget;

// The dialogs the local player screen opens, on its dark violet-black.
namespace LocalPlayerDialogs {

// "Playback speed": the rate, a slider in steps of 0.25 and seven chips, each
// change applied at once; "Reset" goes back to 1.0, "Done" closes.
QCoro::Task<> showSpeedDialog(QWidget *context, LocalPlayerState *player);

// "Jump to time": H, M and S fields and a free field, all filled from the
// position; "Play from here" (or Return in the free field) seeks to the
// free field's time, or to H:M:S when that does not read.
QCoro::Task<> showJumpToTime(QWidget *context, LocalPlayerState *player, qint64 durationMs);

} // namespace LocalPlayerDialogs
