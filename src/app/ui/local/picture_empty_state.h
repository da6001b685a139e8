#pragma once
#include <QWidget>

class BusyButton;
class PaintedWidget;
class ProgressRing;
class QLabel;

// What the picture viewer shows while it has no pictures: a progress ring
// alone while a folder is scanned, else a large photo sign, a short line and
// the two ways to get pictures (open a folder, choose images).
class PictureEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit PictureEmptyState(QWidget *parent = nullptr);

    void setScanning(bool scanning);
    bool isScanning() const { return m_scanning; }

    BusyButton *folderButton() const { return m_folder; }
    BusyButton *imagesButton() const { return m_images; }
    ProgressRing *progress() const { return m_progress; }
    QString message() const;

Q_SIGNALS:
    void folderWanted();
    void imagesWanted();

private:
    void restyle();

    bool m_scanning = false;
    ProgressRing *m_progress;
    QWidget *m_idle;
    PaintedWidget *m_icon;
    QLabel *m_message;
    BusyButton *m_folder;
    BusyButton *m_images;
};
