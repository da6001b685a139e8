/*
 * Runs libcurl's socket interface on a thread's Qt event loop. curl reports what it waits for
 * through socketCallback() and timerCallback(); these turn it into socket notifiers and one timer,
 * whose signals lead back into curl through action(). Once action() or setPaused() is out of curl,
 * finished transfers are collected first and marked replies dispatched second, so the replies'
 * slots run with curl off the stack. m_inCurl covers the time inside those two calls, and add(),
 * remove() and setPaused() assert that it is clear.
 */
#include "platform/curl_multi.h"

#include "platform/curl_reply.h"

#include <QSocketNotifier>

#include <curl/curl.h>

#include <mutex>

namespace {
// Weak, so that this variable does not keep the driver alive: after the last owner lets go, lock()
// gives null and the next caller gets a new driver.
thread_local std::weak_ptr<CurlMulti> t_current;
} // namespace

std::shared_ptr<CurlMulti> CurlMulti::forThisThread()
{
    // The global set-up belongs to the process, while drivers belong to threads: two threads
    // asking for their first driver together must still run it once.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::shared_ptr<CurlMulti> current = t_current.lock();
    if (!current) {
        // Released from the event loop: the last owner may let go inside one of
        // the driver's own signals.
        current = std::shared_ptr<CurlMulti>(new CurlMulti, [](CurlMulti *multi) { multi->deleteLater(); });
        t_current = current;
    }
    return current;
}

CurlMulti::CurlMulti()
{
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::socketCallback);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::timerCallback);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { action(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti()
{
    // Every reply has let go of the driver, so no transfer is left.
    curl_multi_cleanup(m_multi);
}

bool CurlMulti::add(void *easy)
{
    Q_ASSERT(!m_inCurl);
    return curl_multi_add_handle(m_multi, easy) == CURLM_OK;
}

void CurlMulti::remove(void *easy)
{
    Q_ASSERT(!m_inCurl);
    curl_multi_remove_handle(m_multi, easy);
}

void CurlMulti::setPaused(void *easy, int pausedBits)
{
    Q_ASSERT(!m_inCurl);
    const std::shared_ptr<CurlMulti> keep = weak_from_this().lock();
    m_inCurl = true;
    // Resuming may hand over data at once, through the transfer's callbacks.
    curl_easy_pause(easy, pausedBits);
    m_inCurl = false;
    // A transfer that ended while it was being resumed is marked here, in time for the dispatch()
    // that follows.
    collectDone();
    dispatch();
}

void CurlMulti::markDirty(CurlReply *reply) { m_dirty.emplace_back(reply); }

int CurlMulti::socketCallback(void *, int socket, int what, void *self, void *)
{
    static_cast<CurlMulti *>(self)->watch(socket, what);
    return 0;
}

int CurlMulti::timerCallback(void *, long timeoutMs, void *self)
{
    // Only noted here: curl is on the stack, the time-out runs from the loop.
    auto *multi = static_cast<CurlMulti *>(self);
    // A negative time means curl wants no timer, and 0 fires on the next turn of the loop. The
    // cap, 86,400,000 ms, keeps a 64-bit long within the range of int.
    if (timeoutMs < 0)
        multi->m_timer.stop();
    else
        multi->m_timer.start(int(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void CurlMulti::watch(int socket, int what)
{
    auto retire = [](QSocketNotifier *&notifier) {
        if (!notifier)
            return;
        // This may run inside the notifier's own signal.
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    };
    if (what == CURL_POLL_REMOVE) {
        auto found = m_sockets.find(socket);
        if (found != m_sockets.end()) {
            retire(found->second.read);
            retire(found->second.write);
            m_sockets.erase(found);
        }
        return;
    }
    // The first mention of a socket creates its entry; later ones adjust it. When curl moves from
    // CURL_POLL_OUT to CURL_POLL_IN, the read notifier is created and the write one stays,
    // disabled, for later use.
    Watch &watch = m_sockets[socket];
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !watch.read) {
        watch.read = new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, this);
        connect(watch.read, &QSocketNotifier::activated, this, [this, socket] { action(socket, CURL_CSELECT_IN); });
    }
    if (wantWrite && !watch.write) {
        watch.write = new QSocketNotifier(qintptr(socket), QSocketNotifier::Write, this);
        connect(watch.write, &QSocketNotifier::activated, this, [this, socket] { action(socket, CURL_CSELECT_OUT); });
    }
    if (watch.read)
        watch.read->setEnabled(wantRead);
    if (watch.write)
        watch.write->setEnabled(wantWrite);
}

void CurlMulti::action(int socket, int events)
{
    if (m_inCurl)
        return; // never: curl runs no event loop
    // A slot below may let go of the last reply and so of this driver.
    const std::shared_ptr<CurlMulti> keep = weak_from_this().lock();
    int running = 0;
    m_inCurl = true;
    curl_multi_socket_action(m_multi, curl_socket_t(socket), events, &running);
    m_inCurl = false;
    collectDone();
    dispatch();
}

void CurlMulti::collectDone()
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // Copied out before transferDone(), which removes and frees the easy handle: the message
        // must not be read after that.
        CURL *easy = message->easy_handle;
        const CURLcode result = message->data.result;
        CurlReply *reply = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &reply);
        if (reply)
            reply->transferDone(result);
    }
}

void CurlMulti::dispatch()
{
    // Slots may mark replies again or start new ones, so the list is swapped out before the walk
    // and checked again after it. A reply deleted meanwhile shows as a null QPointer.
    while (!m_dirty.empty()) {
        std::vector<QPointer<CurlReply>> batch;
        batch.swap(m_dirty);
        for (const QPointer<CurlReply> &reply : batch) {
            if (reply)
                reply->dispatch();
        }
    }
}
