#pragma once
#include "platform/scheduler.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class AuthState;
class QWidget;

// Whether the e-mail address typed for a new account is still free: a while
// after the last edit of a plausible address the backend is asked once; an
// answer for text that has changed since, or that comes after the form was
// closed, is dropped. A failed check leaves no note.
class EmailCheck : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDelayMs = 450;

    // `form` is the view the result is for; it is the parent as well.
    EmailCheck(AuthState *auth, QWidget *form);

    // The address as typed: any note goes, and a check is planned.
    void setText(const QString &text);
    // Plans nothing more and drops answers on their way.
    void stop();

    bool taken() const { return m_taken; }
    // The string key of the note under the field, or empty.
    const QString &noteKey() const { return m_noteKey; }

Q_SIGNALS:
    // An answer came in.
    void changed();

private:
    static QCoro::Task<> run(QPointer<EmailCheck> self, AuthState *auth, QString checked);
    bool live() const;

    AuthState *m_auth;
    QPointer<QWidget> m_form;
    QString m_current; // the address typed, trimmed and lower-cased
    bool m_taken = false;
    bool m_stopped = false;
    QString m_noteKey;
    Timer m_timer;
};
