#pragma once
#include <QWidget>

class Navigator;

// The full-screen player of local audio and video.
class LocalPlayerScreen : public QWidget {
    Q_OBJECT
public:
    explicit LocalPlayerScreen(QWidget *parent = nullptr);

    // Pushes a new local player screen on `navigator`.
    static LocalPlayerScreen *open(Navigator *navigator);
};
