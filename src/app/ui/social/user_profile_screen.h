#pragma once
#include <QString>
#include <QWidget>

// The public profile of one user, by user name: avatar, names, the bio or a
// note that the profile is private, and a follow button.
class UserProfileScreen : public QWidget {
    Q_OBJECT
public:
    explicit UserProfileScreen(QString username, QWidget *parent = nullptr);

    const QString &username() const { return m_username; }

private:
    QString m_username;
};
