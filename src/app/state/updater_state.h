#pragma once
#include "platform/observable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class ApiClient;

// 1 when version `a` is newer than `b`, -1 when older, 0 when equal: the runs
// of decimal digits of each are compared in order, a missing run counting as 0.
int compareVersions(const QString &a, const QString &b);

// The update check: the newest version the backend offers and whether to prompt.
class UpdaterState : public Observable {
    Q_OBJECT
public:
    explicit UpdaterState(ApiClient *api, QObject *parent = nullptr);
    ~UpdaterState() override;

    ApiClient *api() const { return m_api; }

    QString current;
    QString latest;
    QString notes;
    QString size;
    bool hasUpdate = false;
    bool force = false;
    bool checking = false;
    std::optional<QString> error;
    QString skipVersion;

    // Asks the backend for the newest version; never fails.
    QCoro::Task<> check();
    // Opens the download page while an update is offered.
    void install();
    // Skips the offered version, now and at later starts.
    void rememberSkip();

protected:
    ApiClient *m_api;
};
