#include "main_host_window.h"

#include "platform/engine.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

MainHostWindow::MainHostWindow(Engine &engine, QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Calimora Music"));
    resize(1280, 800);

    m_applicationMenu = menuBar()->addMenu(QStringLiteral("Calimora Music"));
    // "Settings…" answers once the delegate wires it to the app.
    m_settings = m_applicationMenu->addAction(QStringLiteral("Settings…"));
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_applicationMenu->addSeparator();
    m_quit = m_applicationMenu->addAction(QStringLiteral("Quit"));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);
    // Queued: a quit chosen from the menu ends the loop once the menu has closed.
    connect(m_quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    engine.setWindow(this);
}
