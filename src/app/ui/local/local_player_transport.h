#pragma once
#include <QPointer>
#include <QWidget>

#include <optional>

class ClmButton;
class LocalPlayerState;
class PlainLabel;
class QSlider;

// The local player's transport: the title (video only), the seek slider with
// scrubbing, the time row, the ±10 s and jump buttons, the control row and
// the player's last error.
class LocalPlayerTransport : public QWidget {
    Q_OBJECT
public:
    struct Values {
        QString title;
        bool isVideo = false;
        qint64 positionMs = 0;
        qint64 durationMs = 0;
        bool playing = false;
        bool shuffle = false;
        QString repeat = QStringLiteral("off");
        QString info;
        std::optional<QString> error;
        double rate = 1.0;
    };

    explicit LocalPlayerTransport(LocalPlayerState *player, QWidget *parent = nullptr);

    void sync(const Values &values);

    // The slider's maximum: the duration when known, else 1.
    static qint64 sliderMax(qint64 durationMs) { return durationMs > 0 ? durationMs : 1; }
    // What the slider shows: the drag value during a drag, else the position.
    qint64 shownMs() const;
    std::optional<qint64> dragValue() const { return m_drag; }

    QSlider *slider() const { return m_slider; }
    PlainLabel *titleLabel() const { return m_title; }
    ClmButton *leftTime() const { return m_left; }
    ClmButton *rightTime() const { return m_right; }
    ClmButton *button(const QString &name) const;
    PlainLabel *errorLabel() const { return m_error; }

    // Scrubbing, as a drag of the slider does it.
    void beginDrag();
    void dragTo(qint64 ms);
    void endDrag();

Q_SIGNALS:
    void jumpRequested();
    void speedRequested();
    void castRequested();

private:
    ClmButton *addButton(const QString &name, QWidget *parent);
    void showSlider();

    QPointer<LocalPlayerState> m_player;
    Values m_values;
    std::optional<qint64> m_drag;
    PlainLabel *m_title;
    QSlider *m_slider;
    ClmButton *m_left;
    ClmButton *m_right;
    PlainLabel *m_error;
    QList<ClmButton *> m_buttons;
};
