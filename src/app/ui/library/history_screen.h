#pragma once
#include <QWidget>

// The page of what this device played, grouped by day, with the account's
// own history below it when signed in.
class HistoryScreen : public QWidget {
    Q_OBJECT
public:
    explicit HistoryScreen(QWidget *parent = nullptr);
};
