#pragma once
#include <QPointer>
#include <QWidget>

class UpdaterState;

// Lies over the app shell, drawing nothing and taking no clicks: after its
// first frame it starts the update check, and when an update is found it
// opens the update dialog once per run.
class UpdaterPrompt : public QWidget {
    Q_OBJECT
public:
    explicit UpdaterPrompt(QWidget *parent = nullptr);
    ~UpdaterPrompt() override;

    bool dialogShown() const { return m_dialogShown; }

private:
    bool m_dialogShown = false;
};

// The dialog of an offered update: versions, size, notes, the last error, and
// Later / Skip (unless forced) and Install.
class UpdateDialog : public QWidget {
    Q_OBJECT
public:
    explicit UpdateDialog(UpdaterState *updater, QWidget *parent = nullptr);

private:
    QPointer<UpdaterState> m_updater;
};
