// Social routes of the development backend (see dev_social.h).
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "dev_social.h"
#include "fake_backend.h"
#include "route_support.h"

CLM_DEV_ROUTES(friends)
{
    (void)backend;
    (void)catalogue;
}
