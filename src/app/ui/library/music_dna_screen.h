#pragma once
#include <QWidget>

// The user's taste profile as the backend computes it from their plays.
class MusicDnaScreen : public QWidget {
    Q_OBJECT
public:
    explicit MusicDnaScreen(QWidget *parent = nullptr);
};
