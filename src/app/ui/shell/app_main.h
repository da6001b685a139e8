#pragma once
#include "ui/shell/startup_objects.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

class Engine;

// The three transport actions start-up hands to the desktop integration.
struct TransportActions {
    std::function<QCoro::Task<>()> toggle;
    std::function<QCoro::Task<>()> next;
    std::function<QCoro::Task<>()> previous;
};

// The steps of start-up, run in this order, each finished before the next
// begins. Steps 3, 4, 11 and 12 ignore their errors; an error in any other
// step ends start-up. Tests replace steps with stand-ins.
struct StartupSteps {
    std::function<void(Engine *)> initToolkit;                                        // 1
    std::function<QCoro::Task<>(Engine *)> configureWindow;                           // 2
    std::function<void()> initMediaEngine;                                            // 3
    std::function<QCoro::Task<>()> configureAudioSession;                             // 4
    std::function<QCoro::Task<>(StartupObjects *)> createApiClient;                   // 5 (and the saved token)
    std::function<void(StartupObjects *)> createPlayers;                             // 6
    std::function<QCoro::Task<>(StartupObjects *)> createHistory;                     // 7
    std::function<void(StartupObjects *)> createLocalMedia;                           // 8
    std::function<QCoro::Task<>(StartupObjects *)> restorePlayerSettings;             // 9
    std::function<TransportActions(StartupObjects *)> buildTransportActions;          // 10
    std::function<QCoro::Task<>(Engine *, TransportActions)> initDesktopChrome;       // 11
    std::function<QCoro::Task<>(Engine *, StartupObjects *)> bindHostBridge;          // 12
    std::function<void(Engine *, StartupObjects *)> mountRoot;                        // 13

    // The app's own steps; the objects they create are owned by `owner`.
    static StartupSteps defaults(QObject *owner);
};

// Runs the steps. Completes once the root view is mounted; a failure of a
// step that does not ignore its errors reaches the caller.
QCoro::Task<> runStartup(Engine *engine, StartupSteps steps);

// The app's entry point, called by the host once its engine and main window
// exist. Completes when the app's root view is mounted; a failure means
// start-up could not finish.
QCoro::Task<> appMain(Engine &engine);
