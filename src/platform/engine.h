#pragma once
#include "messenger.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <QMainWindow>

// What the host program hands to the app library: the messenger of its method
// channels, the registry of platform plug-ins and the main window.
class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(QObject *parent = nullptr);

    Messenger *messenger() { return &m_messenger; }

    void setWindow(QMainWindow *window) { m_window = window; }
    QMainWindow *window() const { return m_window; }

    void registerPlugin(const QString &name, QObject *plugin);
    QObject *plugin(const QString &name) const;

private:
    Messenger m_messenger;
    QPointer<QMainWindow> m_window;
    QHash<QString, QPointer<QObject>> m_plugins;
};
