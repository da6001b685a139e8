#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <unordered_map>
#include <vector>

class QSocketNotifier;
class CurlReply;

// The thread's one libcurl multi handle, driven by its event loop: curl names
// the sockets to watch (a QSocketNotifier each way) and the time it next needs
// (a QTimer: transport machinery, so real time, not the app's scheduler); Qt
// tells curl when a socket is ready or the time has come.
//
// Nothing of the app runs inside curl. The callbacks of a transfer only buffer
// what arrived and mark its reply; once curl has returned, each marked reply
// hands out its signals. A slot may then abort or delete any reply, or start
// new ones, because curl is no longer on the stack.
class CurlMulti : public QObject, public std::enable_shared_from_this<CurlMulti> {
    Q_OBJECT
public:
    // The driver of the calling thread, made when none is alive. Managers and
    // replies keep it; it goes (later, from the event loop) with the last one.
    static std::shared_ptr<CurlMulti> forThisThread();
    ~CurlMulti() override;

    // Starts an easy handle's transfer; false when curl refuses it.
    bool add(void *easy);
    // Stops it; its callbacks are not called again.
    void remove(void *easy);
    // Sets which directions of a transfer stay paused (CURLPAUSE_* bits), then
    // hands out whatever curl delivered on resuming.
    void setPaused(void *easy, int pausedBits);
    // Has `reply` hand out its signals once curl has returned.
    void markDirty(CurlReply *reply);

private:
    CurlMulti();

    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    static int socketCallback(void *easy, int socket, int what, void *self, void *socketData);
    static int timerCallback(void *multi, long timeoutMs, void *self);
    void watch(int socket, int what);
    void action(int socket, int events);
    void collectDone();
    void dispatch();

    void *m_multi = nullptr;
    QTimer m_timer;
    std::unordered_map<int, Watch> m_sockets;
    std::vector<QPointer<CurlReply>> m_dirty;
    // Set while curl runs: nothing may call into curl then.
    bool m_inCurl = false;
};
