#pragma once
#include <QWidget>

// Direct shares: send an album or a track by id, with a message, to a friend,
// and the inbox of what friends have sent.
class ShareScreen : public QWidget {
    Q_OBJECT
public:
    explicit ShareScreen(QWidget *parent = nullptr);
};
