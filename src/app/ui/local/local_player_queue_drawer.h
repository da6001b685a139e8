#pragma once
#include <QPointer>
#include <QWidget>

class ClmButton;
class LocalPlayerState;
class QListWidget;

// The local player's queue beside the stage: "Play list" with "Clear", and
// the queue in order. A row plays on a tap, goes with its close button and
// moves when dragged by its handle.
class LocalPlayerQueueDrawer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kHandleWidth = 36;
    static constexpr int kCloseWidth = 40;

    explicit LocalPlayerQueueDrawer(LocalPlayerState *player, QWidget *parent = nullptr);

    // Takes the player's queue and index.
    void sync();

    QListWidget *list() const { return m_list; }
    ClmButton *clearButton() const { return m_clear; }
    // The row identities in order ("pq-" and the path; a path queued again
    // gets "#2", "#3"… so each stays unique).
    QStringList rowKeys() const;

    // What dropping row `from` at final row `to` does.
    void moveRow(int from, int to);
    void tapRow(int row);
    void removeRow(int row);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<LocalPlayerState> m_player;
    QListWidget *m_list;
    ClmButton *m_clear;
};
