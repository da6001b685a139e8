#pragma once
#include "platform/scheduler.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class BusyButton;
class ClmButton;
class PlainLabel;
class QLabel;
class ToggleSwitch;

// Stem karaoke for the track the cloud player is playing: asks the backend
// for the track's separated stems (vocals, drums, bass, other), starts a
// separation job and polls it every 8 s until the stems are ready; four stem
// switches, stored, whose vocals switch drives the Acoustic Mode of the live
// effects; and a "Pitch match" score sampled every 400 ms while it runs and
// posted to the backend when the user stops it. The page follows the player
// to the next track and updates its views in place.
class KaraokeStemScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kPollMs = 8000;
    static constexpr qint64 kSampleMs = 400;

    explicit KaraokeStemScreen(QWidget *parent = nullptr);
    ~KaraokeStemScreen() override;

    // "vocals", "drums", "bass", "other", in the order of their rows.
    static const QStringList &stemNames();
    // The preference key of a stem's switch.
    static QString prefKey(const QString &stem);
    // Where the score's samples draw their numbers in [0, 1); when empty,
    // each score start takes a fresh randomly seeded generator.
    static std::function<double()> &randomSource();

    // The line under the track for a job status.
    static QString statusText(const QString &status);
    // The score card's big line.
    static QString scoreLine(bool scoring, double score, qint64 seconds);

    bool stemOn(const QString &stem) const { return m_stems.value(stem, true); }
    std::optional<QString> stemUrl(const QString &stem) const { return m_urls.value(stem); }
    QString status() const { return m_status; }
    bool polling() const { return m_poll.isActive(); }
    bool scoring() const { return m_scoring; }
    double score() const { return m_score; }
    int sampleCount() const { return m_sampleCount; }
    std::optional<qint64> trackId() const { return m_trackId; }

    void toggleStem(QString stem);
    void startScore();
    QCoro::Task<> stopAndSubmit();
    QCoro::Task<> refreshRemoteStems(qint64 trackId);
    QCoro::Task<> enqueueStems(qint64 trackId);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildContent(QWidget *parent);
    void open();
    void followPlayer();
    void applyStemMix();
    void startPoll();
    void takeSample();
    void sync();
    void restyle();

    QHash<QString, bool> m_stems;
    QHash<QString, std::optional<QString>> m_urls;
    QString m_status = QStringLiteral("idle");
    bool m_scoring = false;
    double m_score = 0;
    std::optional<qint64> m_scoreStartMs;
    int m_sampleCount = 0;
    double m_sampleSum = 0;
    std::function<double()> m_random;
    std::optional<qint64> m_trackId;
    bool m_opened = false;

    Timer m_opening;
    Timer m_scoreTimer;
    Timer m_poll;

    ClmButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    PlainLabel *m_track = nullptr;
    PlainLabel *m_statusLabel = nullptr;
    BusyButton *m_enqueue = nullptr;
    QList<ToggleSwitch *> m_switches;
    QList<QLabel *> m_stemTitles;
    QList<QLabel *> m_stemNotes;
    QList<PlainLabel *> m_urlLabels;
    QWidget *m_card = nullptr;
    QLabel *m_cardHeading = nullptr;
    QLabel *m_scoreLine = nullptr;
    BusyButton *m_start = nullptr;
    BusyButton *m_stop = nullptr;
};
