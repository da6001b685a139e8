#pragma once
#include <QPointer>
#include <QWidget>

class ClmButton;
class ModalDialog;
class PlainLabel;
class QLabel;
class QScrollArea;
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
    // The open update dialog; null before it opened and once it was closed.
    ModalDialog *dialog() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void start();
    void maybePrompt();

    bool m_dialogShown = false;
    bool m_started = false;
    QPointer<UpdaterState> m_updater;
    QPointer<ModalDialog> m_dialog;
};

// The dialog of an offered update: versions, size, notes, the last error, and
// Later / Skip (unless forced) and Install.
class UpdateDialog : public QWidget {
    Q_OBJECT
public:
    explicit UpdateDialog(UpdaterState *updater, QWidget *parent = nullptr);

    // Opens the dialog over `context`'s window; dismissible unless the
    // release is forced.
    static ModalDialog *open(QWidget *context, UpdaterState *updater);

    ClmButton *laterButton() const { return m_later; }
    ClmButton *skipButton() const { return m_skip; }
    ClmButton *installButton() const { return m_install; }

private:
    // Texts, colours and which buttons show, from the state and the current
    // language and palette.
    void rebuild();
    void closeDialog();

    QPointer<UpdaterState> m_updater;
    QLabel *m_icon;
    PlainLabel *m_title;
    PlainLabel *m_currentKey;
    PlainLabel *m_currentValue;
    PlainLabel *m_latestKey;
    PlainLabel *m_latestValue;
    PlainLabel *m_size;
    QScrollArea *m_notesArea;
    PlainLabel *m_notes;
    PlainLabel *m_error;
    ClmButton *m_later;
    ClmButton *m_skip;
    ClmButton *m_install;
};
