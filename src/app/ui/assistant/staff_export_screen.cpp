#include "ui/assistant/staff_export_screen.h"

StaffExportScreen::StaffExportScreen(Track track, QWidget *parent) : QWidget(parent), m_track(std::move(track)) {}

StaffExportScreen::~StaffExportScreen() = default;
