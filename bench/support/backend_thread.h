#pragma once
// The scripted fake backend on a thread of its own, so that its work is not
// counted against the UI thread a benchmark measures.
#include "fake_backend.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

class BackendThread {
public:
    BackendThread() : m_context(std::make_unique<QObject>()) { m_context->moveToThread(&m_thread); }

    // Starts the thread, lets `routes` script the backend there, and listens
    // on loopback. The port, or 0 when it cannot listen.
    quint16 start(const std::function<void(FakeBackend &)> &routes)
    {
        m_thread.start();
        quint16 port = 0;
        QMetaObject::invokeMethod(
            m_context.get(),
            [this, &port, &routes]() {
                m_server = new FakeBackend();
                routes(*m_server);
                port = m_server->start();
            },
            Qt::BlockingQueuedConnection);
        return port;
    }

    ~BackendThread()
    {
        if (m_thread.isRunning()) {
            QMetaObject::invokeMethod(m_context.get(), [this]() { delete m_server; }, Qt::BlockingQueuedConnection);
            m_thread.quit();
            m_thread.wait();
        }
    }

private:
    QThread m_thread;
    std::unique_ptr<QObject> m_context;
    FakeBackend *m_server = nullptr;
};
