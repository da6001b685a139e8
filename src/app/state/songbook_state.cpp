#include "state/songbook_state.h"

// Made on first lookup with the API client; an empty state that starts no work.

SongbookState::SongbookState(ApiClient *api, QObject *parent) : Observable(parent), m_api(api) {}

SongbookState::~SongbookState() = default;
