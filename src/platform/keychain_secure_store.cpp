#include "keychain_secure_store.h"

#include "errors.h"
#include "log.h"
#include "session_bus.h"

#include <qt6keychain/keychain.h>
#include <qcoro/qcorosignal.h>

namespace {
template<typename Job>
QCoro::Task<QKeychain::Error> runJob(Job *job)
{
    job->setAutoDelete(false);
    std::unique_ptr<Job> owned(job);
    owned->start();
    co_await qCoro(owned.get(), &QKeychain::Job::finished);
    co_return owned->error();
}
} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service))
{
    if (!SessionBus::available()) {
        qCDebug(lcPlatform) << "no session bus: secrets are kept in memory for this run";
        m_fallback = true;
    }
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    if (m_fallback)
        co_return co_await m_memory.read(key);
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    std::unique_ptr<QKeychain::ReadPasswordJob> owned(job);
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    switch (job->error()) {
    case QKeychain::NoError:
        co_return job->textData();
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        // No keyring, or one that cannot be read: keep secrets in memory
        // from now on.
        m_fallback = true;
        co_return co_await m_memory.read(key);
    }
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value)
{
    if (!m_fallback) {
        auto *job = new QKeychain::WritePasswordJob(m_service);
        job->setInsecureFallback(false);
        job->setKey(key);
        job->setTextData(value);
        if (co_await runJob(job) == QKeychain::NoError)
            co_return;
        m_fallback = true;
    }
    co_await m_memory.write(key, value);
}

QCoro::Task<> KeychainSecureStore::remove(QString key)
{
    co_await m_memory.remove(key);
    // Without a session bus no keyring can be reached (and asking would
    // start a bus daemon): a secret kept there by an earlier run stays.
    if (!SessionBus::available())
        throw PlainError(QStringLiteral("No keyring can be reached (there is no session bus)"));
    // The keyring is asked even after it failed earlier in this run: a secret
    // it kept from an earlier run would otherwise come back at the next start.
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    std::unique_ptr<QKeychain::DeletePasswordJob> owned(job);
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound)
        co_return;
    m_fallback = true;
    throw PlainError(QStringLiteral("The keyring did not remove the secret: ") + job->errorString());
}
