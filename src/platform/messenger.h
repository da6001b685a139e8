#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Carries encoded messages between the two sides of the process, the app
// library and the host program. Each side installs at most one handler per
// channel name; a message goes to the other side's handler.
class Messenger : public QObject {
    Q_OBJECT
public:
    enum class Side { App, Host };
    using Handler = std::function<QCoro::Task<QByteArray>(QByteArray)>;

    using QObject::QObject;

    // Installs (or, with an empty handler, removes) `side`'s handler of `channel`.
    void setHandler(Side side, const QString &channel, Handler handler);
    bool hasHandler(Side side, const QString &channel) const;

    // Sends from `from` to the other side; none when no handler answers there.
    QCoro::Task<std::optional<QByteArray>> send(Side from, QString channel, QByteArray message);

Q_SIGNALS:
    // A handler of `channel` was installed or removed on `side`.
    void handlerChanged(Messenger::Side side, const QString &channel);

private:
    QHash<QString, Handler> m_handlers[2];
};
