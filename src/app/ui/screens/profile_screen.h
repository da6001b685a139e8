#pragma once
#include <QWidget>

// The Profile tab: the sign-in and sign-up form while signed out, the account
// while signed in.
class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProfileScreen(QWidget *parent = nullptr);
};
