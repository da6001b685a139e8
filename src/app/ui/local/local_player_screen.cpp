#include "ui/local/local_player_screen.h"

#include "platform/fire_and_forget.h"
#include "ui/kit/navigator.h"

LocalPlayerScreen::LocalPlayerScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LocalPlayerScreen"));
}

LocalPlayerScreen *LocalPlayerScreen::open(Navigator *navigator)
{
    if (!navigator)
        return nullptr;
    auto *screen = new LocalPlayerScreen();
    fireAndForget(navigator->push(screen));
    return screen;
}
