#pragma once
#include <QWidget>

// Page 0 of the player screen: tracks similar to the one playing and what is
// trending, each played or queued with a tap.
class PlayerDiscoverPane : public QWidget {
    Q_OBJECT
public:
    explicit PlayerDiscoverPane(QWidget *parent = nullptr);
    ~PlayerDiscoverPane() override;
};
