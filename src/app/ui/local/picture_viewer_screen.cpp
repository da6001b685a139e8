/*
 * Runs the local picture viewer: a list of paths and an index, shown as a grid or, while the
 * slideshow runs, as one large picture. pickFolder() and pickImages() are coroutines that wait for
 * a picker and hand their paths to setPictures(); stepping, the slideshow and the full-screen
 * picture change the index or a flag. They change the members first and then call sync(), which
 * derives the widgets' state from them. After a wait the coroutines check that the screen is still
 * shown, and a scan also compares its generation, since a later choice of files may have replaced
 * it.
 */
#include "ui/local/picture_viewer_screen.h"

#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/worker_task.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/file_pickers.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/local/picture_empty_state.h"
#include "ui/local/picture_files.h"
#include "ui/local/picture_fullscreen_dialog.h"
#include "ui/local/picture_grid.h"
#include "ui/local/picture_image_view.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/page_title_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {
QString countText(qsizetype count) { return QString::number(count) + QStringLiteral(" images"); }
} // namespace

PictureViewerScreen::PictureViewerScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PictureViewerScreen"));
    setFocusPolicy(Qt::ClickFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // App bar.
    const PageTitleBar bar = PageTitleBar::make(this, QStringLiteral("Picture Viewer"));
    bar.row->setContentsMargins(8, 8, 12, 8);
    bar.row->setSpacing(4);
    m_back = bar.back;
    m_title = bar.title;
    m_folderButton = new ClmButton(Icons::Folder, this);
    m_folderButton->setObjectName(QStringLiteral("pictureFolderButton"));
    m_folderButton->setToolTip(QStringLiteral("Open a folder"));
    m_imagesButton = new ClmButton(Icons::Image, this);
    m_imagesButton->setObjectName(QStringLiteral("pictureImagesButton"));
    m_imagesButton->setToolTip(QStringLiteral("Choose images"));
    bar.row->addWidget(m_folderButton);
    bar.row->addWidget(m_imagesButton);
    outer->addLayout(bar.row);

    // Two stacks are nested: m_body switches between the empty state and the grid page, and
    // m_content, inside that page, between the grid and the slideshow's picture. The status line
    // and the controls sit outside m_content, so they stay in place when the slideshow starts.
    m_body = new QStackedWidget(this);
    outer->addWidget(m_body, 1);
    m_empty = new PictureEmptyState(m_body);
    m_body->addWidget(m_empty);

    m_gridPage = new QWidget(m_body);
    auto *page = new QVBoxLayout(m_gridPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(4);
    m_statusLabel = new PlainLabel(m_gridPage);
    m_statusLabel->setObjectName(QStringLiteral("pictureStatus"));
    m_statusLabel->setFont(Fonts::font(Fonts::text(), 13));
    m_statusLabel->setContentsMargins(16, 0, 16, 0);
    m_statusLabel->setElideMode(Qt::ElideRight);
    page->addWidget(m_statusLabel);
    auto *controls = new QHBoxLayout();
    controls->setContentsMargins(12, 0, 12, 0);
    controls->setSpacing(16);
    m_prev = new ClmButton(Icons::SkipPrevious, m_gridPage);
    m_prev->setObjectName(QStringLiteral("picturePrev"));
    m_prev->setText(QStringLiteral("Previous"));
    m_slideshowButton = new ClmButton(Icons::PlayCircle, m_gridPage);
    m_slideshowButton->setObjectName(QStringLiteral("pictureSlideshow"));
    m_slideshowButton->setGlyphSize(40);
    m_next = new ClmButton(Icons::SkipNext, m_gridPage);
    m_next->setObjectName(QStringLiteral("pictureNext"));
    m_next->setText(QStringLiteral("Next"));
    controls->addStretch(1);
    controls->addWidget(m_prev);
    controls->addWidget(m_slideshowButton);
    controls->addWidget(m_next);
    controls->addStretch(1);
    page->addLayout(controls);
    m_content = new QStackedWidget(m_gridPage);
    m_grid = new PictureGrid(m_content);
    m_slide = new PictureImageView(m_content);
    m_content->addWidget(m_grid);
    m_content->addWidget(m_slide);
    page->addWidget(m_content, 1);
    m_body->addWidget(m_gridPage);

    QPointer<PictureViewerScreen> self(this);
    connect(m_back, &QAbstractButton::clicked, this, [self]() {
        if (self)
            Navigator::popFrom(self);
    });
    // The button and the empty state share one handler, so both ways in behave alike. The task
    // runs detached, and an exception that escapes it ends in the log.
    const auto folder = [this]() {
        fireAndForget(pickFolder(), [](std::exception_ptr) { logSetAside(lcUi, "Opening a picture folder"); });
    };
    const auto images = [this]() {
        fireAndForget(pickImages(), [](std::exception_ptr) { logSetAside(lcUi, "Choosing pictures"); });
    };
    connect(m_folderButton, &QAbstractButton::clicked, this, folder);
    connect(m_empty, &PictureEmptyState::folderWanted, this, folder);
    connect(m_imagesButton, &QAbstractButton::clicked, this, images);
    connect(m_empty, &PictureEmptyState::imagesWanted, this, images);
    connect(m_prev, &QAbstractButton::clicked, this, [this]() { prev(); });
    connect(m_next, &QAbstractButton::clicked, this, [this]() { next(); });
    connect(m_slideshowButton, &QAbstractButton::clicked, this, [this]() { toggleSlideshow(); });
    connect(m_grid, &PictureGrid::activated, this, [this](int position) { openFullscreen(position); });

    // Seen before the application-wide transport keys, which would take Space.
    qApp->installEventFilter(this);
    Restyle::follow(this, [this]() { restyle(); });
    // Both calls use the widgets built above, so they must come after the last of them.
    restyle();
    sync();
}

PictureViewerScreen::~PictureViewerScreen()
{
    // The application object may already be gone when the screen is destroyed during shutdown.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    m_timer.cancel();
}

// Created on first use and parented to the application, so the application object must exist by
// then. With one thread, scans run one after another, and a scan that has been replaced still
// finishes before the next one starts.
QThreadPool &PictureViewerScreen::scanPool()
{
    static QThreadPool *instance = []() {
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
        return p;
    }();
    return *instance;
}

// Asks for a folder, lists its pictures on the scan pool and shows them. A call during a scan
// returns at once, and a cancelled picker (an empty path) changes nothing. The generation is taken
// only after the picker returns, so opening the picker and cancelling it doesn't invalidate
// another load.
QCoro::Task<> PictureViewerScreen::pickFolder()
{
    QPointer<PictureViewerScreen> self(this);
    if (m_scanning)
        co_return;
    const QString folder = co_await FilePickers::current().pickFolder(this);
    if (!Navigator::stillShown(self) || folder.isEmpty())
        co_return;
    const int generation = ++m_scanGeneration;
    setScanning(true);
    // Gives control back to the event loop, so the scanning state set above can be painted before
    // the work starts.
    co_await Scheduler::instance().delay(kScanPauseMs);
    if (!Navigator::stillShown(self))
        co_return;
    // Stays empty when the scan throws, which keeps a failed scan apart from a folder without
    // pictures, where it holds an empty list.
    std::optional<QStringList> found;
    QString failure;
    // A named function, not a temporary: GCC 12 destroys temporaries of a
    // co_await expression twice.
    std::function<QStringList()> work = [folder]() { return PictureFiles::scanFolder(folder); };
    try {
        QStringList listed = co_await runOnWorker(scanPool(), std::move(work));
        found = std::move(listed);
    } catch (const std::exception &error) {
        logSetAside(lcLocal, "Scanning a picture folder");
        failure = errorText(error);
    }
    // When the generation has moved on, m_scanning is left alone: pickImages() has already reset
    // it, and it may by now belong to a newer scan.
    if (!Navigator::stillShown(self) || generation != m_scanGeneration)
        co_return;
    if (found) {
        setPictures(*found);
        if (!found->isEmpty())
            m_status = countText(found->size());
    } else {
        m_status = QStringLiteral("Could not scan folder: ") + failure;
    }
    // The status was set after the sync() in setPictures(), so the one made here is what brings it
    // to the label.
    setScanning(false);
}

// Unlike pickFolder(), this may be called while a scan runs and then takes its place. If the
// picker returns no usable path, the present pictures and the running scan are left as they are.
QCoro::Task<> PictureViewerScreen::pickImages()
{
    QPointer<PictureViewerScreen> self(this);
    const QStringList chosen = co_await FilePickers::current().pickFiles(this, PictureFiles::extensions());
    if (!Navigator::stillShown(self))
        co_return;
    QStringList paths;
    for (const QString &path : chosen) {
        if (!path.isEmpty())
            paths << path;
    }
    if (paths.isEmpty())
        co_return;
    // A folder scan still running is outdone by this choice.
    ++m_scanGeneration;
    m_scanning = false;
    setPictures(paths);
    // Set after setPictures(), whose own sync() still shows the former status; hence the second
    // one below.
    m_status = countText(paths.size());
    sync();
}

void PictureViewerScreen::setPictures(const QStringList &paths)
{
    m_pictures = paths;
    // 0 also stands for an empty list, so code that reads a picture by index must first check that
    // there is one.
    m_index = 0;
    m_grid->setPaths(paths);
    sync();
}

void PictureViewerScreen::setScanning(bool scanning)
{
    m_scanning = scanning;
    sync();
}

void PictureViewerScreen::next()
{
    if (m_pictures.isEmpty())
        return;
    // Wraps at the end: with 3 pictures, index 2 gives (2 + 1) % 3 = 0. A step by hand leaves the
    // slideshow timer running, so the next automatic step may follow in less than kSlideshowMs.
    m_index = (m_index + 1) % int(m_pictures.size());
    sync();
}

void PictureViewerScreen::prev()
{
    if (m_pictures.isEmpty())
        return;
    const int count = int(m_pictures.size());
    // The count is added because % keeps the sign of a negative operand in C++: with 3 pictures,
    // index 0 gives (0 - 1 + 3) % 3 = 2, the last one.
    m_index = (m_index - 1 + count) % count;
    sync();
}

void PictureViewerScreen::toggleSlideshow()
{
    if (m_pictures.isEmpty())
        return;
    m_slideshow = !m_slideshow;
    // Cancelled in both directions, so starting never leaves two timers stepping.
    m_timer.cancel();
    if (m_slideshow) {
        QPointer<PictureViewerScreen> self(this);
        m_timer = Scheduler::instance().periodic(kSlideshowMs, [self]() {
            // The timer keeps ticking while the screen isn't shown, but its steps are skipped. The
            // check on self must stay first, as the rest dereferences it.
            if (Navigator::stillShown(self) && !self->m_pictures.isEmpty())
                self->next();
        });
    }
    sync();
}

// Makes the opened picture the current one and ends the slideshow, so the grid is what shows
// behind the dialog, with that tile marked. A position outside the list is ignored.
void PictureViewerScreen::openFullscreen(int position)
{
    if (position < 0 || position >= m_pictures.size())
        return;
    m_timer.cancel();
    m_index = position;
    m_slideshow = false;
    sync();
    // At most one dialog is kept: an earlier one is closed before its pointer is replaced. The
    // pointer is a QPointer, so it turns null by itself when a dialog is deleted.
    if (m_fullscreen)
        m_fullscreen->close();
    m_fullscreen = PictureFullscreenDialog::open(this, m_pictures.at(position));
}

// Brings the widgets in line with the members and changes none of those members, so it can be
// called again at any time. A new piece of state that shows on screen belongs here too.
void PictureViewerScreen::sync()
{
    const bool empty = m_pictures.isEmpty();
    m_body->setCurrentWidget(empty ? static_cast<QWidget *>(m_empty) : m_gridPage);
    m_empty->setScanning(m_scanning);
    m_folderButton->setEnabled(!m_scanning);
    m_empty->folderButton()->setEnabled(!m_scanning);
    m_statusLabel->setVisible(m_status.has_value());
    m_statusLabel->setText(m_status.value_or(QString()));
    m_slideshowButton->setGlyph(m_slideshow ? Icons::PauseCircle : Icons::PlayCircle);
    m_slideshowButton->setToolTip(m_slideshow ? QStringLiteral("Stop slideshow") : QStringLiteral("Play slideshow"));
    // The slideshow flag can stay on while the list is empty, and at() needs a valid index, so
    // both are checked.
    if (m_slideshow && !empty) {
        m_slide->setPath(m_pictures.at(m_index % int(m_pictures.size())));
        m_content->setCurrentWidget(m_slide);
    } else {
        m_content->setCurrentWidget(m_grid);
    }
    m_grid->setCurrent(m_index);
}

void PictureViewerScreen::restyle()
{
    Ink::set(m_title, ClmColors::fg);
    Ink::set(m_statusLabel, ClmColors::mutedInk());
    for (ClmButton *button : {m_back, m_folderButton, m_imagesButton, m_prev, m_slideshowButton, m_next})
        button->setColor(ClmColors::fg);
    update();
}

void PictureViewerScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ClmColors::bg);
}

// Installed on the application, so it sees the events of its other objects too. It acts only on
// key presses aimed at this screen or a widget inside it; isAncestorOf() is false for widgets in
// another window. Returning true keeps the key from its target.
bool PictureViewerScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *target = static_cast<QWidget *>(watched);
        if ((target == this || isAncestorOf(target)) && handleKey(target, static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool PictureViewerScreen::handleKey(QWidget *target, QKeyEvent *key)
{
    // The keypad flag is masked out because arrow keys can carry it, on macOS for instance. With
    // Ctrl, Shift or another modifier the key goes on to its target.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !Navigator::isShown(this))
        return false;
    switch (key->key()) {
    case Qt::Key_Left:
        // The arrows count as handled even without pictures, when stepping does nothing.
        prev();
        return true;
    case Qt::Key_Right:
        next();
        return true;
    case Qt::Key_Space:
        // A focused button answers Space itself.
        if (qobject_cast<QAbstractButton *>(target))
            return false;
        toggleSlideshow();
        return true;
    default:
        return false;
    }
}
