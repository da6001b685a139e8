#pragma once
#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>

#include <map>
#include <memory>

// One reply the SSDP responder sends for each search it receives (or only
// for the search whose target is `onlyFor`), from the loopback address
// `from`. "{ST}" in the text becomes the search's target.
struct ScriptedReply {
    QString from = QStringLiteral("127.0.0.1");
    QString onlyFor;
    QByteArray text;
};
using ScriptedReplies = QList<ScriptedReply>;

// Answers M-SEARCH requests on 127.0.0.1 to the address they came from.
class SsdpResponder : public QObject {
public:
    explicit SsdpResponder(ScriptedReplies replies) : m_replies(std::move(replies))
    {
        m_socket.bind(QHostAddress::LocalHost, 0);
        for (const ScriptedReply &reply : std::as_const(m_replies)) {
            if (m_senders.count(reply.from) == 0) {
                auto sender = std::make_unique<QUdpSocket>();
                sender->bind(QHostAddress(reply.from), 0);
                m_senders[reply.from] = std::move(sender);
            }
        }
        QObject::connect(&m_socket, &QUdpSocket::readyRead, this, [this] { answer(); });
    }
    quint16 port() const { return m_socket.localPort(); }
    QList<QByteArray> searches;

private:
    void answer()
    {
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram search = m_socket.receiveDatagram();
            searches.append(search.data());
            const QString st = QString::fromUtf8(search.data()).section(QStringLiteral("\r\nST: "), 1).section(QStringLiteral("\r\n"), 0, 0);
            for (const ScriptedReply &reply : std::as_const(m_replies)) {
                if (!reply.onlyFor.isEmpty() && reply.onlyFor != st)
                    continue;
                QByteArray text = reply.text;
                text.replace("{ST}", st.toUtf8());
                m_senders[reply.from]->writeDatagram(text, search.senderAddress(), search.senderPort());
            }
        }
    }

    QUdpSocket m_socket;
    std::map<QString, std::unique_ptr<QUdpSocket>> m_senders;
    ScriptedReplies m_replies;
};
