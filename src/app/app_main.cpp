/*
 * Shows the engine's main window and brings it to the front; without a window it completes at
 * once.
 */
#include "app_main.h"

#include "platform/engine.h"

#include <QMainWindow>

QCoro::Task<> appMain(Engine &engine)
{
    if (QMainWindow *window = engine.window()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    co_return;
}
