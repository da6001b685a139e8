#pragma once
#include "domain/models/track.h"
#include "ui/widgets/tab_page.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <qcoro/qcorotask.h>

#include <optional>

class ApiClient;
class ArtistChip;
class BusyButton;
class CatalogRowPainter;
class CatalogRowsModel;
class ClmButton;
class ListeningCard;
class MoodCards;
class PlainLabel;
class ProgressLine;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class SongSelectToolbar;
class VirtualList;

// The Mood tab: mixes for the weather and the pace of the day. Three cards
// ask the backend for a mix (the weather at a preset city, an activity with
// an optional tempo, a time capsule of earlier years); the last mix fetched
// is listed below them, to play whole, from a track or as a selection, to
// queue or download a selection, and, signed in, to save as a playlist.
//
// One request runs at a time: while it does, the cards' buttons are off. A
// reply that comes after the tab was left is dropped; a failed one leaves
// the listed mix as it was and says why in a snack bar. The shell builds the
// screen anew on each visit, so a mix does not outlive a tab switch.
class MoodScreen : public TabPage {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    static constexpr int kMaxContentWidth = 1040;

    explicit MoodScreen(QWidget *parent = nullptr);
    ~MoodScreen() override;

    std::optional<int> selectedCity() const { return m_city; }
    QString selectedActivity() const { return m_activity; }
    QString mixTitle() const { return m_mixTitle; }
    QString mixInfo() const { return m_mixInfo; }
    const QList<Track> &mixTracks() const { return m_tracks; }
    bool isBusy() const { return m_busy; }
    const QSet<qint64> &selectedIds() const { return m_selected; }

    QComboBox *cityPicker() const { return m_cityPicker; }
    QList<ArtistChip *> activityChips() const { return m_chips; }
    QLineEdit *bpmField() const { return m_bpm; }
    BusyButton *weatherButton() const { return m_weather; }
    BusyButton *activityButton() const { return m_match; }
    BusyButton *capsuleButton() const { return m_capsule; }
    BusyButton *saveButton() const { return m_save; }
    ClmButton *playMixButton() const { return m_playMix; }
    ProgressLine *progress() const { return m_progress; }
    VirtualList *list() const { return m_list; }
    CatalogRowsModel *rows() const { return m_rows; }
    // The selection toolbar while something is selected, else null.
    SongSelectToolbar *selectionToolbar() const;

    void chooseCity(int index);
    void chooseActivity(const QString &activity);
    void toggleSelected(qint64 id);

    // The cards' actions; each runs only while nothing else does.
    QCoro::Task<> fetchWeather();
    QCoro::Task<> fetchActivity();
    QCoro::Task<> openCapsule();
    QCoro::Task<> saveMix();
    // Plays `tracks` from `start` under the mix's title and opens the player.
    QCoro::Task<> playTracks(QList<Track> tracks, int start);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Action { Weather, Activity, Capsule, Save };
    static QCoro::Task<> run(QPointer<MoodScreen> self, Action action);
    static QCoro::Task<> perform(QPointer<MoodScreen> self, Action action);

    QWidget *buildHeader();
    void setBusy(bool busy);
    void sync();
    void fillRows();
    void syncSelection();
    void updateToolbar();
    void restyle();
    void onActivated(int row);
    void onLongPressed(int row);
    void onButton(int row, int button);
    int trackIndexAt(int row) const;
    QList<Track> selectedTracks() const;
    bool signedIn() const;

    ApiClient *m_api = nullptr;

    std::optional<int> m_city;
    QString m_activity;
    QString m_mixTitle;
    QString m_mixInfo;
    // Until a mix is fetched, the heading and its line are the tab's prompt,
    // which follows the language.
    bool m_prompt = true;
    QList<Track> m_tracks;
    QSet<qint64> m_selected;
    bool m_busy = false;

    QWidget *m_header = nullptr;
    QVBoxLayout *m_headerColumn = nullptr;
    MoodCards *m_cards = nullptr;
    QList<ListeningCard *> m_cardList;
    QList<QLabel *> m_cardTitles;
    QLabel *m_cityLabel = nullptr;
    QComboBox *m_cityPicker = nullptr;
    BusyButton *m_weather = nullptr;
    QList<ArtistChip *> m_chips;
    QLabel *m_bpmLabel = nullptr;
    QLineEdit *m_bpm = nullptr;
    BusyButton *m_match = nullptr;
    QLabel *m_capsuleText = nullptr;
    BusyButton *m_capsule = nullptr;
    BusyButton *m_save = nullptr;
    PlainLabel *m_titleLabel = nullptr;
    PlainLabel *m_infoLabel = nullptr;
    ProgressLine *m_progress = nullptr;
    ClmButton *m_playMix = nullptr;
    QPointer<SongSelectToolbar> m_toolbar;
    VirtualList *m_list = nullptr;
    CatalogRowsModel *m_rows = nullptr;
    CatalogRowPainter *m_painter = nullptr;
};
