#pragma once
#include "domain/models/track.h"

#include <qcoro/qcorotask.h>

class QWidget;

// The ways to share a track: social targets for the account's region, the
// lyrics poster and a copy of the link. Completes when the sheet closes.
QCoro::Task<> showTrackShareSheet(QWidget *context, Track track);
