#pragma once
#include "ui/kit/virtual_list.h"

class LocalPlayerState;
class LocalQueueModel;

// The local play queue as a reorderable list: each row has a drag handle
// (the only place a drag starts), the title over its kind ("VIDEO", the
// extension or "MEDIA") and a remove button. A tap plays the entry.
//
// A drop is handed on as reorderRequested(from, target) with the target
// counted before the entry is taken out, as the player's reorderQueue
// takes it; a drop in place reports nothing.
class LocalQueueList : public VirtualList {
    Q_OBJECT
public:
    enum Button { Handle = 1, Remove = 2 };
    static constexpr int kRowHeight = 56;

    explicit LocalQueueList(LocalPlayerState *player, QWidget *parent = nullptr);
    ~LocalQueueList() override;

    LocalQueueModel *queueModel() const { return m_model; }
    // Reads the queue again (after the player notifies).
    void sync();

    // The list's final index `to` (counted without the entry) as the target
    // counted before the entry is taken out.
    static int reorderTarget(int from, int to) { return to > from ? to + 1 : to; }

Q_SIGNALS:
    void playRequested(int index);
    void removeRequested(int index);
    void reorderRequested(int from, int target);

private:
    LocalQueueModel *m_model;
};
