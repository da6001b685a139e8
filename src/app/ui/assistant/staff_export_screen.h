#pragma once
#include "domain/models/track.h"

#include <QWidget>

// Sheet music for one track: the export options, one long request, then the
// analysis, a preview of the score and links to its files.
class StaffExportScreen : public QWidget {
    Q_OBJECT
public:
    explicit StaffExportScreen(Track track, QWidget *parent = nullptr);
    ~StaffExportScreen() override;

private:
    Track m_track;
};
