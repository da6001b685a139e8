// The newest version of the app that the backend offers.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

CLM_DEV_ROUTES(upgrade)
{
    (void)backend;
    (void)catalogue;
}
