#pragma once
#include <QWidget>

// The offline cache and nearby-sharing page: budget, usage, downloads,
// cached tracks and the peers on the local network.
class OfflineScreen : public QWidget {
    Q_OBJECT
public:
    explicit OfflineScreen(QWidget *parent = nullptr);
};
