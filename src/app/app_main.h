#pragma once
#include <qcoro/qcorotask.h>

class Engine;

// The app's entry point, called by the host once its engine and main window
// exist. Completes when the app's root view is mounted; a failure means
// start-up could not finish.
QCoro::Task<> appMain(Engine &engine);
