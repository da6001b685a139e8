#pragma once
#include "l10n/app_strings.h"
#include "platform/json.h"
#include "platform/scheduler.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class AnimationTicker;
class ApiClient;
class ArtistChip;
class ClmButton;
class CommunityCardPainter;
class CommunityCardsModel;
class LocaleState;
class PlainLabel;
class ProgressRing;
class QLabel;
class QStackedWidget;
class RowCovers;
class VirtualList;
struct CommunityCard;

// The public playlists other users share, page by page, with likes.
//
// The page asks for 40 playlists at a time in one of four orders; the list's
// last row asks for the next page when it comes into view (one request at a
// time). A new order, the refresh button, F5 and Retry start over from the
// first page; replies to the requests of the list they replaced are dropped.
// A signed-in user likes and unlikes a playlist with its heart; anyone plays
// it (Enter on a card, or its play button).
class CommunityPlaylistsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 40;
    static constexpr int kMaxContentWidth = 960;
    // After a later page failed, the footer asks again after this long while
    // it is still in view.
    static constexpr qint64 kRetryMs = 5000;

    explicit CommunityPlaylistsScreen(QWidget *parent = nullptr);
    ~CommunityPlaylistsScreen() override;

    // The sort keys in the order of their chips.
    static QStringList sortKeys();
    // A JSON number cut to an integer, or a text of an integer; else 0.
    static qint64 num(const JsonValue &value);
    // Below 10000 in decimal; from there in units of 10000 with one
    // decimal, a trailing ".0" dropped, and "万" (12345 → "1.2万").
    static QString fmtCount(qint64 n);

    // Starts over from page 1 (`initial`), or asks for the next page.
    QCoro::Task<> load(bool initial);
    // Another order starts over; the current one does nothing.
    void switchSort(const QString &key);
    QCoro::Task<> toggleLike(JsonMap playlist);
    QCoro::Task<> play(JsonMap playlist);

    // What the page holds now.
    const JsonList &playlists() const { return m_playlists; }
    const QString &sortKey() const { return m_sortKey; }
    int nextPage() const { return m_nextPage; }
    bool isLoading() const { return m_loading; }
    bool hasMore() const { return m_hasMore; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const QSet<qint64> &pendingLikeIds() const { return m_pendingLikes; }
    bool pageRequestRunning() const { return m_pageRequest; }

    enum class Body { Error, Loading, Empty, List };
    Body body() const;

    ClmButton *backButton() const { return m_back; }
    ClmButton *refreshButton() const { return m_refresh; }
    ArtistChip *retryButton() const { return m_retry; }
    PlainLabel *errorLabel() const { return m_errorText; }
    QList<ArtistChip *> sortChips() const { return m_chips; }
    VirtualList *list() const { return m_list; }
    CommunityCardsModel *cards() const { return m_cards; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static QCoro::Task<> loadInto(QPointer<CommunityPlaylistsScreen> self, bool initial);
    AppStrings strings() const;
    CommunityCard cardOf(const JsonMap &entry) const;
    int indexOfId(qint64 id) const;
    void refreshCard(int index);
    void sync();
    void restyle();
    // Asks for the next page when the footer row is on screen and nothing
    // holds the request back.
    void checkFooter();
    void scheduleFooterCheck();
    void updateSpinners();
    void onActivated(int row);
    void onButton(int row, int button);

    QPointer<LocaleState> m_locale;
    ApiClient *m_api = nullptr;

    JsonList m_playlists;
    QString m_sortKey = QStringLiteral("hot");
    int m_nextPage = 1;
    bool m_loading = true;
    bool m_hasMore = true;
    std::optional<QString> m_loadError;
    QSet<qint64> m_pendingLikes;
    // Which list the replies belong to: a start from page 1 makes a new one.
    int m_generation = 0;
    bool m_pageRequest = false;
    bool m_footerCheckQueued = false;
    // A later page failed: the footer waits before it asks again.
    Timer m_retryWait;

    ClmButton *m_back;
    QLabel *m_title;
    ClmButton *m_refresh;
    QList<ArtistChip *> m_chips;
    QStackedWidget *m_body;
    QWidget *m_errorPage;
    PlainLabel *m_errorText;
    ArtistChip *m_retry;
    QWidget *m_loadingPage;
    ProgressRing *m_ring;
    QWidget *m_emptyPage;
    QLabel *m_emptyIcon;
    PlainLabel *m_emptyText;
    VirtualList *m_list;
    CommunityCardsModel *m_cards;
    CommunityCardPainter *m_painter;
    RowCovers *m_covers;
    AnimationTicker *m_spin;
};
