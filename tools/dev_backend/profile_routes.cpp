// The account's privacy flags and its overview (social counters and the
// listening report), kept in memory for the run.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

CLM_DEV_ROUTES(profile)
{
    (void)backend;
    (void)catalogue;
}
