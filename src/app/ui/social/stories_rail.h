#pragma once
#include <QWidget>

// The strip of stories at the top of Home: one ring per story of the feed,
// a click opens the story. It takes no space while signed out or when the
// feed is empty.
class StoriesRail : public QWidget {
    Q_OBJECT
public:
    explicit StoriesRail(QWidget *parent = nullptr);
};
