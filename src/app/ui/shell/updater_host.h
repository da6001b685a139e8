#pragma once
#include <QWidget>

class UpdaterPrompt;

// The application's home: the app shell over the whole window, with the
// update prompt stacked above it.
class UpdaterHost : public QWidget {
    Q_OBJECT
public:
    explicit UpdaterHost(QWidget *parent = nullptr);

    QWidget *shell() const { return m_shell; }
    UpdaterPrompt *prompt() const { return m_prompt; }

private:
    QWidget *m_shell;
    UpdaterPrompt *m_prompt;
};
