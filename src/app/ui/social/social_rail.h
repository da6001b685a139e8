#pragma once
#include "domain/models/track.h"
#include "l10n/app_strings.h"
#include "platform/json.h"
#include "ui/browse/home_parts.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class BusyButton;
class HomeCover;
class PlainLabel;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

// A friend's play: avatar (a click opens their profile), name, "@user ·
// played title", the track's cover and how long ago. A click (or Enter) on
// the row plays the track.
class SocialActivityRow : public HomeTapTarget {
    Q_OBJECT
public:
    SocialActivityRow(const JsonMap &entry, const QString &base, QWidget *parent = nullptr);

    const JsonMap &entry() const { return m_entry; }
    QString username() const { return m_username; }
    QAbstractButton *avatar() const { return m_avatar; }
    QString nameText() const;
    QString subtitleText() const;
    QString agoText() const;
    // Texts in the language of `strings`, the time counted from `nowMs`.
    void relabel(const AppStrings &strings, qint64 nowMs);
    void restyle();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    JsonMap m_entry;
    QString m_username;
    HomeTapTarget *m_avatar;
    PlainLabel *m_name;
    PlainLabel *m_subtitle;
    HomeCover *m_cover;
    PlainLabel *m_ago;
};

// A friend's playlist in the rail's strip: cover, title, "@owner · count".
class SocialPlaylistCard : public HomeTapTarget {
    Q_OBJECT
public:
    static constexpr int kWidth = 132;
    static constexpr int kCoverHeight = 72;
    static constexpr int kHeight = 118;

    SocialPlaylistCard(const JsonMap &playlist, const QString &base, QWidget *parent = nullptr);

    const JsonMap &playlist() const { return m_playlist; }
    QString titleText() const;
    QString ownerText() const;
    void restyle();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    JsonMap m_playlist;
    HomeCover *m_cover;
    PlainLabel *m_title;
    PlainLabel *m_owner;
};

// What the signed-in user's friends have been listening to: a mix of their
// tracks to play at once, their latest plays and their playlists. It loads
// by itself (again when the account changes) and takes no space while signed
// out. Compact: at most 5 plays and 4 playlists, and a link to the Friends page.
class SocialRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactActivity = 5;
    static constexpr int kCompactPlaylists = 4;

    explicit SocialRail(bool compact, QWidget *parent = nullptr);

    bool compact() const { return m_compact; }

    // The last reply (or the failure marker); none before a load and while
    // signed out.
    const std::optional<JsonMap> &data() const { return m_data; }
    bool loading() const { return m_loading; }

    // What is on show (empty texts for hidden parts).
    QString headerText() const;
    QString mixTitleText() const;
    QString subtitleText() const;
    QString messageText() const;
    BusyButton *playMixButton() const { return m_playMix; }
    BusyButton *seeAllLink() const { return m_seeAll; }
    const QList<SocialActivityRow *> &rows() const { return m_rows; }
    const QList<SocialPlaylistCard *> &cards() const { return m_cards; }

    // The mix's title in a UI language: Chinese takes `title`, any other
    // `title_en` then `title`; without either, "social.mix".
    static QString mixTitleOf(const JsonMap &mix, const QString &locale, const AppStrings &strings);
    // How long before `nowMs` (UTC epoch ms) the time `at` was: "just now",
    // minutes, hours or days. A date and time with a space between them and
    // no zone is UTC; a text that is not a date-time comes back trimmed.
    static QString ago(const AppStrings &strings, const QString &at, qint64 nowMs);
    // The tracks of backend track maps with an id above 0.
    static QList<Track> tracksWithIds(const JsonList &maps);

protected:
    void changeEvent(QEvent *event) override;

private:
    void checkAccount();
    QCoro::Task<> load();
    // Shows the data: parts in or out, rows and cards made anew.
    void showData();
    void relabel();
    void restyle();
    void clearItems();
    void playList(const JsonList &maps, const QString &label);
    static QCoro::Task<> playTracks(QPointer<SocialRail> self, QList<Track> tracks, QString label);

    bool m_compact;
    QPointer<ApiClient> m_api;
    std::optional<JsonMap> m_data;
    bool m_loading = false;
    bool m_started = false;
    std::optional<QString> m_lastToken;

    QVBoxLayout *m_layout;
    QWidget *m_header;
    PlainLabel *m_kicker;
    PlainLabel *m_mixTitle;
    PlainLabel *m_sub;
    BusyButton *m_playMix;
    PlainLabel *m_message;
    QWidget *m_rowBox;
    QVBoxLayout *m_rowLayout;
    PlainLabel *m_playlistsHeading;
    QScrollArea *m_strip;
    QWidget *m_stripBox;
    QHBoxLayout *m_stripLayout;
    BusyButton *m_seeAll;
    QList<SocialActivityRow *> m_rows;
    QList<SocialPlaylistCard *> m_cards;
};

// Pushes the public profile of `username`; an empty name does nothing.
void openUserProfile(QWidget *context, const QString &username);
