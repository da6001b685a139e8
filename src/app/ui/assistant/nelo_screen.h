#pragma once
#include <QWidget>

// The chat with the backend's music assistant.
class NeloScreen : public QWidget {
    Q_OBJECT
public:
    explicit NeloScreen(QWidget *parent = nullptr);
    ~NeloScreen() override;
};
