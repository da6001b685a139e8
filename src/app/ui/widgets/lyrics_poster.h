#pragma once
#include "domain/models/track.h"

#include <qcoro/qcorotask.h>

class QWidget;

// A few lyric lines of a track around the playing position, over its
// darkened cover, with one button that copies them as text with the
// track's link. Completes when the sheet closes.
QCoro::Task<> showLyricsPoster(QWidget *context, Track track);
