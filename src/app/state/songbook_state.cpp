/*
 * Construction keeps the API client pointer; no request is made here.
 */
#include "state/songbook_state.h"

SongbookState::SongbookState(ApiClient *api, QObject *parent) : Observable(parent), m_api(api) {}

SongbookState::~SongbookState() = default;
