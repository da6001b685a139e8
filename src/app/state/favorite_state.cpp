#include "favorite_state.h"

// The least form: no favourites until they are loaded by their own owner.

FavoriteState::FavoriteState(ApiClient *api, QObject *parent) : Observable(parent), m_api(api) {}

FavoriteState::~FavoriteState() = default;

QCoro::Task<> FavoriteState::refresh() { co_return; }
