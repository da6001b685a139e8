#pragma once
#include "platform/json.h"

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class ApiClient;
class AuthState;
class BusyButton;
class FormField;
class QLabel;
class QStandardItemModel;
class SurfacePanel;
class VirtualList;

// Direct shares: send an album or a track by id, with a message, to a friend,
// and the inbox of what friends have sent.
class ShareScreen : public QWidget {
    Q_OBJECT
public:
    explicit ShareScreen(QWidget *parent = nullptr);
    ~ShareScreen() override;

    // An id typed in a field: none when the text is empty; the whole number
    // it holds (an optional sign, white space around the digits allowed);
    // FormatError naming `field` for anything else, white space alone included.
    static std::optional<qint64> idFromText(const QString &text, const QString &field);
    // The body of a share from the four fields' texts, every key present:
    // the recipient trimmed, ids as above, an empty message as null.
    static JsonMap shareBody(const QString &recipient, const QString &album, const QString &track, const QString &message);

    // What the page shows, for tests and scenes.
    bool showsForm() const;
    QString signInText() const;
    QString friendsLine() const;
    QString status() const; // empty when none
    QStringList inboxTitles() const;
    QStringList inboxSubtitles() const;
    FormField *recipientField() const { return m_recipient; }
    FormField *albumField() const { return m_album; }
    FormField *trackField() const { return m_track; }
    FormField *messageField() const { return m_message; }
    BusyButton *sendButton() const { return m_send; }
    VirtualList *inboxList() const { return m_list; }
    // The inbox entries as the backend sent them (objects only).
    const QList<JsonMap> &inbox() const { return m_inbox; }

    // Fetches the inbox and the friends again; sends the share in the fields.
    void reload();
    void send();

protected:
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<> _load(QPointer<ShareScreen> self);
    static QCoro::Task<> _send(QPointer<ShareScreen> self);
    bool signedIn() const;
    void setStatus(std::optional<QString> status);
    void redraw();
    void restyle();

    ApiClient *m_api = nullptr;
    AuthState *m_auth = nullptr;
    bool m_loadedOnce = false;
    quint64 m_loads = 0;
    QList<JsonMap> m_inbox;
    QStringList m_friends;
    std::optional<QString> m_status;

    QLabel *m_title = nullptr;
    QLabel *m_signIn = nullptr;
    VirtualList *m_list = nullptr;
    QStandardItemModel *m_model = nullptr;
    QWidget *m_header = nullptr;
    QLabel *m_friendsLine = nullptr;
    SurfacePanel *m_card = nullptr;
    FormField *m_recipient = nullptr;
    FormField *m_album = nullptr;
    FormField *m_track = nullptr;
    FormField *m_message = nullptr;
    BusyButton *m_send = nullptr;
    QLabel *m_statusLine = nullptr;
    QLabel *m_inboxHeading = nullptr;
};
