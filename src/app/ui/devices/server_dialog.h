#pragma once
#include "domain/remote/remote_server.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The dialog that adds a remote media server ("Add media server") or edits
// one ("Edit server"): name, scheme, host, port, base path, user name and
// password. Completes with the new record, or none when cancelled.
class ServerDialog : public QWidget {
    Q_OBJECT
public:
    // `nowUs` makes the id of a new server.
    static QCoro::Task<std::optional<RemoteServer>> ask(QWidget *context, std::optional<RemoteServer> edit,
                                                        std::function<qint64()> nowUs);

    explicit ServerDialog(std::optional<RemoteServer> edit, std::function<qint64()> nowUs, QWidget *parent = nullptr);
    ~ServerDialog() override;
};
