#include "state/updater_state.h"

int compareVersions(const QString &, const QString &) { return 0; }

UpdaterState::UpdaterState(ApiClient *api, QObject *parent) : Observable(parent), m_api(api) {}

UpdaterState::~UpdaterState() = default;

QCoro::Task<> UpdaterState::check() { co_return; }

void UpdaterState::install() {}

void UpdaterState::rememberSkip() {}
