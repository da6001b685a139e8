#pragma once
#include <QString>
#include <QWidget>

// What the signed-in user's friends have been listening to: a mix of their
// tracks to play at once, their latest plays and their playlists. It loads
// by itself (again when the account changes) and takes no space while signed
// out. Compact: at most 5 plays and 4 playlists, and a link to the Friends page.
class SocialRail : public QWidget {
    Q_OBJECT
public:
    explicit SocialRail(bool compact, QWidget *parent = nullptr);

    bool compact() const { return m_compact; }

private:
    bool m_compact;
};

// Pushes the public profile of `username`; an empty name does nothing.
void openUserProfile(QWidget *context, const QString &username);
