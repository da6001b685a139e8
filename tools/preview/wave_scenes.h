#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppShell;

// Handing playback over between devices, each scene signed in to an account
// of its own so that parallel shots never see each other's offers, with the
// live session switched off: the wave page waving with a track playing
// (`wave`); the page and the shell's Continue Here button with a nearby offer
// made by a second device of the account (`wave-offer`). The two halves of
// scripts/wave-demo run in two copies of the app signed in to one account
// (CLM_WAVE_DEMO_EMAIL) and save their shots into CLM_WAVE_DEMO_OUT:
// `wave-source` plays a catalogue track from 1:23 and waves until another
// device continues it; `wave-continue` waits for the Continue Here button,
// presses it and waits until its player plays. Each prints its track and
// position on standard output and quits.
namespace WaveScenes {

QStringList names();

QCoro::Task<> enter(AppShell *shell, QString scene);

} // namespace WaveScenes
