#pragma once
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class AudioEffectsState;
class ClmButton;
class PlainLabel;
class QLabel;
class ToggleSwitch;

// The Live Effects page: the five effect switches of AudioEffectsState, each
// in its card with a line on what it does, the state's last status line and
// a note on the desktop filter chain. The page keeps nothing of its own: a
// switch starts its state operation and, once that has ended (done or
// failed), shows what the state holds again. Looking the state up is what
// starts its bootstrap.
class AudioEffectsScreen : public QWidget {
    Q_OBJECT
public:
    explicit AudioEffectsScreen(QWidget *parent = nullptr);

    // The switches in page order: Acoustic Mode, Spatial Audio, Reverb,
    // Stereo widen, Compressor.
    const QList<ToggleSwitch *> &switches() const { return m_switches; }

protected:

private:
    struct Effect {
        QString name; // the switch's object name
        QString title;
        QString subtitle;
        std::function<bool(const AudioEffectsState &)> shows;
        std::function<QCoro::Task<>(AudioEffectsState &, bool)> change;
    };
    static const QList<Effect> &effects();

    QWidget *buildContent(QWidget *parent);
    QCoro::Task<> switched(int index, bool on);
    void sync();
    void restyle();

    QPointer<AudioEffectsState> m_state;
    ClmButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_intro = nullptr;
    QList<QLabel *> m_cardTitles;
    QList<QLabel *> m_cardNotes;
    QList<ToggleSwitch *> m_switches;
    PlainLabel *m_status = nullptr;
    QLabel *m_footnote = nullptr;
};
