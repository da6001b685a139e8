#pragma once
#include <QWidget>

// Cover art from a prompt, the user's own voice from one audio file, and the
// playing track sung in that voice.
class AiCoverScreen : public QWidget {
    Q_OBJECT
public:
    explicit AiCoverScreen(QWidget *parent = nullptr);
    ~AiCoverScreen() override;
};
