#pragma once
#include <QMainWindow>

class Engine;
class QAction;
class QMenu;

// The program's one main window: the app runs in it (the engine's window).
// Its menu bar starts with the program's own menu, "Calimora Music", holding
// "Settings…" (Ctrl+,) and "Quit" (Ctrl+Q); the delegate adds the others.
// Closing it hides it; the program keeps running until Quit.
class MainHostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainHostWindow(Engine &engine, QWidget *parent = nullptr);

    QMenu *applicationMenu() const { return m_applicationMenu; }
    QAction *settingsAction() const { return m_settings; }
    QAction *quitAction() const { return m_quit; }

private:
    QMenu *m_applicationMenu = nullptr;
    QAction *m_settings = nullptr;
    QAction *m_quit = nullptr;
};
