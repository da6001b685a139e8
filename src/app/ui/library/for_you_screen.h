#pragma once
#include <QWidget>

// The recommendations page: mixes, charts, themes and friends' activity.
class ForYouScreen : public QWidget {
    Q_OBJECT
public:
    explicit ForYouScreen(QWidget *parent = nullptr);
};
