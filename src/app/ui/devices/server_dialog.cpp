#include "ui/devices/server_dialog.h"

QCoro::Task<std::optional<RemoteServer>> ServerDialog::ask(QWidget *, std::optional<RemoteServer>, std::function<qint64()>)
{
    co_return std::nullopt;
}

ServerDialog::ServerDialog(std::optional<RemoteServer>, std::function<qint64()>, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ServerDialog"));
}

ServerDialog::~ServerDialog() = default;
