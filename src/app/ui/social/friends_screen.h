#pragma once
#include <QWidget>

// The Friends page: send a friend request by user name, answer incoming
// requests, see outgoing ones and the friends, reach the direct-share page;
// it ends with the full friends' activity rail.
class FriendsScreen : public QWidget {
    Q_OBJECT
public:
    explicit FriendsScreen(QWidget *parent = nullptr);
};
