#pragma once
#include <QString>
#include <qcoro/qcorotask.h>

class PlayerState;
class QWidget;

// A playback rate as the player screen shows it: "1.25×".
QString playbackRateText(double rate);

// The speed dialog of the player screen: the rate, a slider in steps of 0.25
// and chips for the usual rates, all applied live; "Reset" goes back to 1.0.
// It follows the palette while it is open. Completes when it closes.
QCoro::Task<> showCloudSpeed(QWidget *context, PlayerState *player);
