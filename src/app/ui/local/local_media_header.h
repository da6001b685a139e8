#pragma once
#include "domain/local/local_media_filter.h"
#include "l10n/app_strings.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class ClmButton;
class LocalLibraryState;
class LocalPlayerState;
class LocalScanBar;
class LocalSelectionBar;
class PlainLabel;
class QHBoxLayout;
class QGraphicsOpacityEffect;
class TweenAnimation;

// Everything of the library page above the items, scrolling with them: the
// heading (with "Now playing" while the local player has an item), the
// action buttons, the filter, the scan's progress and error, the root
// folder chips, the count line or the selection bar (cross-faded), and the
// empty state when no item is visible. Its height follows its width.
class LocalMediaHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kFadeMs = 220;

    explicit LocalMediaHeader(QWidget *parent = nullptr);

    // Brings every part in step with the states.
    void sync(const LocalLibraryState &library, const LocalPlayerState &player, int visibleCount);
    void restyle(const AppStrings &strings);
    // The empty state's least height (so it fills what the page leaves).
    void setEmptyHeight(int pixels);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    ClmButton *nowPlayingButton() const { return m_nowPlaying; }
    ClmButton *openFilesButton() const { return m_openFiles; }
    ClmButton *openAnyButton() const { return m_openAny; }
    ClmButton *openUrlButton() const { return m_openUrl; }
    ClmButton *addFolderButton() const { return m_addFolder; }
    ClmButton *rescanButton() const { return m_rescan; }
    ClmButton *playListButton() const { return m_playList; }
    ClmButton *mediaInfoButton() const { return m_mediaInfo; }
    ClmButton *filterButton(LocalMediaFilter filter) const { return m_filters.value(int(filter)); }
    LocalScanBar *scanBar() const { return m_scan; }
    PlainLabel *scanErrorLabel() const { return m_error; }
    // One chip per root folder, in the library's order: property "path",
    // a PlainLabel and a ClmButton "removeRoot".
    const QList<QWidget *> &rootChips() const { return m_chips; }
    PlainLabel *countLabel() const { return m_count; }
    LocalSelectionBar *selectionBar() const { return m_selection; }
    QWidget *emptyState() const { return m_empty; }

Q_SIGNALS:
    void nowPlaying();
    void openFiles();
    void openAny();
    void openUrl();
    void addFolder();
    void rescan();
    void playList();
    void mediaInfo();
    void filterChosen(LocalMediaFilter filter);
    void removeRoot(const QString &path);

private:
    void syncChips(const QStringList &roots);
    void showSelection(bool on);
    void restyleChips();
    void relabelRescan();

    AppStrings m_strings;
    bool m_scanning = false;
    int m_visible = 0;
    PlainLabel *m_title;
    PlainLabel *m_blurb;
    ClmButton *m_nowPlaying;
    ClmButton *m_openFiles;
    ClmButton *m_openAny;
    ClmButton *m_openUrl;
    ClmButton *m_addFolder;
    ClmButton *m_rescan;
    ClmButton *m_playList;
    ClmButton *m_mediaInfo;
    QList<ClmButton *> m_filters;
    LocalMediaFilter m_filter = LocalMediaFilter::all;
    LocalScanBar *m_scan;
    PlainLabel *m_error;
    QWidget *m_chipRow;
    QHBoxLayout *m_chipLayout;
    QStringList m_roots;
    QList<QWidget *> m_chips;
    QWidget *m_line;
    PlainLabel *m_count;
    LocalSelectionBar *m_selection;
    QGraphicsOpacityEffect *m_countFade;
    QGraphicsOpacityEffect *m_selectionFade;
    TweenAnimation *m_fade;
    bool m_selectionShown = false;
    QWidget *m_empty;
    PlainLabel *m_emptyTitle;
    PlainLabel *m_emptyHelp;
    QWidget *m_emptyIcon;
};
