#pragma once
#include "l10n/app_strings.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class LocaleState;
class LocalLibraryState;
class LocalMediaHeader;
class LocalMediaModel;
class LocalMenuBinder;
class LocalPlayerState;
class LocalQueuePanel;
class VirtualList;

// The Local tab: the library of audio and video files on this computer with
// its filter and selection, and the local play queue beside it when the
// page is wide enough. The heading, buttons, filter, scan progress, root
// folders and count line scroll with the items in one list. Menu commands
// posted to the library's mailbox run through this page's pickers and
// dialogs.
class LocalMediaScreen : public QWidget {
    Q_OBJECT
public:
    // The queue panel stands beside the library from this width on.
    static constexpr int kQueuePanelMinWidth = 980;
    static constexpr int kQueuePanelGap = 16;

    explicit LocalMediaScreen(QWidget *parent = nullptr);
    ~LocalMediaScreen() override;

    LocalMediaHeader *header() const { return m_header; }
    VirtualList *list() const { return m_list; }
    LocalMediaModel *model() const { return m_model; }
    LocalQueuePanel *queuePanel() const { return m_panel; }
    bool showsQueuePanel() const;

    // The file types "Open files" offers: the audio, video and playlist
    // extensions (each set sorted), then the subtitle types.
    static QStringList openFileExtensions();

    // The page's actions; each re-checks after every wait that the page is
    // still shown before it navigates or shows a snack bar.
    QCoro::Task<> openFiles(bool anyType = false);
    QCoro::Task<> openUrl();
    QCoro::Task<> addFolder();
    QCoro::Task<> playVisible(int startIndex = 0);
    QCoro::Task<> playSelected();
    QCoro::Task<> queueSelected();
    // Pushes the local player screen when its item is a video or its queue
    // holds more than one item.
    void maybeOpenPlayer();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    AppStrings strings() const;
    void syncLibrary();
    void syncPlayer();
    void placePanel();
    void restyle();
    void onRowButton(int row, int button);
    void toggleRow(int row);

    QPointer<LocaleState> m_locale;
    QPointer<LocalLibraryState> m_library;
    QPointer<LocalPlayerState> m_player;
    VirtualList *m_list;
    LocalMediaHeader *m_header;
    LocalMediaModel *m_model;
    LocalQueuePanel *m_panel;
    LocalMenuBinder *m_binder;
    // The player's marks the rows show last time: its current path and
    // whether it played.
    QString m_markedPath;
    bool m_markedPlaying = false;
};
