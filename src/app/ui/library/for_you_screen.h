#pragma once
#include "l10n/app_strings.h"
#include "platform/json.h"
#include "ui/browse/catalog_page.h"
#include "ui/browse/catalog_row.h"

#include <QList>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ArtistChip;
class BusyButton;
class ClmButton;
class PlainLabel;
class RowCovers;

// The recommendations page: what the backend picks for the user, in four
// tabs (the daily pick with mixes and artist mixes, charts, themes, and the
// friends' activity). Every mix and chart row plays at a tap.
//
// The page loads after its first frame and again on refresh; when loads
// overlap, only the newest one's reply is shown.
class ForYouScreen : public CatalogPage {
    Q_OBJECT
public:
    enum Tab { MixTab = 0, ChartsTab = 1, ThemesTab = 2, SocialTab = 3 };

    // What other parts of the app put into the page.
    struct Hooks {
        // The friends' activity rail of the social tab (the page takes it);
        // while unset the tab says it is not there yet.
        std::function<QWidget *()> socialRail;
    };
    static Hooks &hooks();

    explicit ForYouScreen(QWidget *parent = nullptr);
    ~ForYouScreen() override;

    // The title of a mix tile: in Chinese its `title`, then `title_en`;
    // in any other language the other way round; else `fallback`.
    static QString mixTitle(const JsonMap &mix, const QString &fallback, const QString &locale);
    // The mix an artist entry plays as.
    static JsonMap artistMix(const JsonMap &artist);

    bool isLoading() const { return m_loading; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const std::optional<JsonMap> &homeData() const { return m_home; }
    const std::optional<JsonMap> &dailyData() const { return m_daily; }
    int tabIndex() const { return m_tab; }
    void setTab(int tab);

    // Loads the recommendations and the daily pick (again).
    void reload();

    ClmButton *refreshButton() const { return m_refresh; }
    QList<ArtistChip *> tabChips() const { return m_chips; }
    QWidget *dailyBox() const { return m_dailyBox; }
    PlainLabel *dailyBlurb() const { return m_dailyBlurb; }
    BusyButton *dailyPlayButton() const { return m_dailyPlay; }
    QWidget *socialBox() const { return m_socialBox; }
    // The rail from the hooks, once the social tab has shown it.
    QWidget *socialRail() const { return m_socialRail; }
    PlainLabel *socialNote() const { return m_socialNote; }

    // Plays what list row `row` stands for (a mix from its start, a chart
    // track from its place among the playable ones).
    void playRow(int row);

private:
    // What a tile row plays: a whole list, or one of its tracks.
    struct Entry {
        JsonList tracks;
        QString label;
        int index = -1; // -1: the mix from its start
    };

    static QCoro::Task<> load(QPointer<ForYouScreen> self, quint64 generation);
    AppStrings strings() const;
    QString locale() const;
    QString base() const;
    void showState();
    void fillRows();
    void addMix(QList<CatalogRow> &rows, const JsonMap &mix, const QString &fallback);
    void addTracks(QList<CatalogRow> &rows, const JsonList &tracks, const QString &label);
    void updateDaily();
    void updateSocial();
    void restyle();

    bool m_loading = true;
    std::optional<QString> m_loadError;
    std::optional<JsonMap> m_home;
    std::optional<JsonMap> m_daily;
    int m_tab = MixTab;
    quint64 m_generation = 0;
    QList<Entry> m_entries;

    ClmButton *m_refresh;
    RowCovers *m_covers;
    QList<ArtistChip *> m_chips;
    QWidget *m_dailyBox;
    PlainLabel *m_dailyTitle;
    PlainLabel *m_dailyBlurb;
    BusyButton *m_dailyPlay;
    QWidget *m_socialBox;
    QPointer<QWidget> m_socialRail;
    PlainLabel *m_socialNote;
};
