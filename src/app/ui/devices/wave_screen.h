#pragma once
#include <QWidget>

// "Wave Transfer": switches waving on or off for this device and claims an
// offer another device made. It has no state of its own: it shows the wave
// state and follows its changes.
class WaveScreen : public QWidget {
    Q_OBJECT
public:
    explicit WaveScreen(QWidget *parent = nullptr);
    ~WaveScreen() override;
};
