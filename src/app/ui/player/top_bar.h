#pragma once
#include <QWidget>

class AppStrings;
class ClmButton;
class PlainLabel;
class PlayerScreen;

// The top bar of the player screen's now-playing and lyrics pages: close, a
// centred title, the queue (with the queue's length as a badge) and more.
class TopBar : public QWidget {
public:
    TopBar(PlayerScreen *screen, const QString &name, QWidget *parent);

    // Sets the title and the badge, and takes the current language and
    // colours.
    void sync(const QString &text, int queueLength, const AppStrings &s);

    ClmButton *close;
    PlainLabel *title;
    ClmButton *queue;
    ClmButton *more;
};
