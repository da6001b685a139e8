/*
 * Fits the main window to its screen, styles it, centres it and brings it to the front. fitTo
 * supplies the bounded sizes, and the window must have its final size before it is centred, as the
 * position is worked out from that size.
 */
#include "domain/desktop/desktop.h"

#include "platform/engine.h"
#include "platform/errors.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

DesktopWindowOptions::Fit DesktopWindowOptions::fitTo(QSize available)
{
    // An empty area would shrink both sizes to nothing, so the full ones are used.
    if (available.width() <= 0 || available.height() <= 0)
        return {size, minimumSize};
    return {size.boundedTo(available), minimumSize.boundedTo(available)};
}

QCoro::Task<> configureDesktopWindow(Engine *engine)
{
    QMainWindow *window = engine ? engine->window() : nullptr;
    if (!window)
        throw StateError(QStringLiteral("The engine has no main window"));

    window->setWindowTitle(QStringLiteral("Calimora Music"));
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const DesktopWindowOptions::Fit fit = screen ? DesktopWindowOptions::fitTo(screen->availableGeometry().size())
                                                 : DesktopWindowOptions::Fit{DesktopWindowOptions::size, DesktopWindowOptions::minimumSize};
    window->setMinimumSize(fit.minimum);
    window->resize(fit.size);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(DesktopWindowOptions::background));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    // Shown in the task bar and window lists: an ordinary top-level window.
    window->setWindowFlag(Qt::Tool, false);

    if (screen) {
        // With a free area of 1920×1040 at the origin, a 1280×800 window goes to (320, 120).
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }

    // Changing window flags can hide a window, so showing it comes after that.
    window->show();
    window->raise();
    window->activateWindow();
    co_return;
}
