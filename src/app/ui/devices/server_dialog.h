#pragma once
#include "domain/remote/remote_server.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FormField;
class Picker;
class QScrollArea;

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

    static constexpr int kContentWidth = 380;

    bool isEdit() const { return m_edit.has_value(); }
    QString title() const;
    QString confirmText() const;

    FormField *nameField() const { return m_name; }
    Picker *schemePicker() const { return m_scheme; }
    FormField *hostField() const { return m_host; }
    FormField *portField() const { return m_port; }
    FormField *pathField() const { return m_path; }
    FormField *userField() const { return m_user; }
    FormField *passwordField() const { return m_password; }
    // The scheme chosen now, in lower case ("smb" when none is).
    QString scheme() const;

    // The record the fields describe, or none while the host is blank (the
    // dialog then stays open). Ports outside 1..65535 and text that is no
    // number give the scheme's default.
    std::optional<RemoteServer> record() const;
    // Enter or the confirm button: emits `submitted` with the record, or
    // nothing while the host is blank.
    void submit();
    void cancel();

    QSize sizeHint() const override;

Q_SIGNALS:
    void submitted(const RemoteServer &server);
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    class BulletStyle;

    std::optional<RemoteServer> m_edit;
    std::function<qint64()> m_nowUs;
    QScrollArea *m_scroll;
    QWidget *m_form;
    BulletStyle *m_bullets;
    FormField *m_name;
    Picker *m_scheme;
    FormField *m_host;
    FormField *m_port;
    FormField *m_path;
    FormField *m_user;
    FormField *m_password;
};
