#pragma once
#include "platform/json.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

class ApiClient;
class ArtistChip;
class BusyButton;
class ClmButton;
class LocalPlayerState;
class QComboBox;
class QLabel;
class QSlider;

// What the calibration page holds: the preset, the three equaliser bands
// (0..1, 0.5 is flat) and the kind of headphones.
struct ListeningCalibrateScreenState {
    QString preset = QStringLiteral("flat");
    double bass = 0.5;
    double mid = 0.5;
    double treble = 0.5;
    QString headphone = QStringLiteral("unknown");

    bool operator==(const ListeningCalibrateScreenState &) const = default;
};

// The listening calibration page: five presets or three sliders for the
// equaliser of the local player's filter chain, and the kind of headphones.
// Nothing is kept until Save: it writes the preferences (where the filter
// chain reads the bands), uploads the profile to the signed-in account and
// has the local player apply its chain again. The account's profile, when
// there is one, replaces the stored values on screen as it comes in.
class ListeningCalibrateScreen : public QWidget {
    Q_OBJECT
public:
    struct Preset {
        QString name;
        double bass;
        double mid;
        double treble;
    };
    struct Headphone {
        QString value;
        QString label;
    };

    explicit ListeningCalibrateScreen(QWidget *parent = nullptr);

    // The presets, in the order their chips appear.
    static const QList<Preset> &presets();
    // The kinds of headphones (stored value and label), in menu order.
    static const QList<Headphone> &headphones();

    // A preset name from outside: a known one (a table name or "custom")
    // as it is, anything else "flat".
    static QString knownPreset(const JsonValue &value);
    // A headphone kind from outside: a known one as it is, anything else "unknown".
    static QString knownHeadphone(const JsonValue &value);
    // A band from outside: a finite number clamped to 0..1; none otherwise.
    static std::optional<double> band(const JsonValue &value);

    // The values stored on this device (defaults where a key is missing or
    // damaged).
    static ListeningCalibrateScreenState stored();
    // `local` with the account's profile laid over it: each key the profile
    // has replaces the local value; a band that is not a finite number keeps
    // the local one.
    static ListeningCalibrateScreenState merged(ListeningCalibrateScreenState local, const JsonMap &profile);
    // The preference writes of a save, in the order they are made.
    static QList<QPair<QString, QVariant>> preferenceWrites(const ListeningCalibrateScreenState &state);
    // The profile as the account stores it.
    static JsonMap profileBody(const ListeningCalibrateScreenState &state);

    const ListeningCalibrateScreenState &state() const { return m_state; }
    bool saving() const { return m_saving; }
    bool loading() const { return m_loading; }

    // Picks a preset: its bands replace the current ones. An unknown name
    // does nothing.
    void applyPreset(const QString &name);
    // Stores the values, uploads them when signed in and re-applies the
    // local player's filter chain.
    QCoro::Task<> save();

protected:

private:
    QWidget *buildContent(QWidget *parent);
    QCoro::Task<> bootstrap();
    void bandMoved(int which, int position);
    void headphoneChosen(int index);
    void sync();
    void restyle();

    QPointer<ApiClient> m_api;
    QPointer<LocalPlayerState> m_local;
    ListeningCalibrateScreenState m_state;
    bool m_saving = false;
    bool m_loading = false;
    bool m_syncing = false;

    ClmButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_intro = nullptr;
    QList<QLabel *> m_labels;
    QList<ArtistChip *> m_chips;
    QList<QSlider *> m_sliders;
    QComboBox *m_headphone = nullptr;
    BusyButton *m_save = nullptr;
};
