// The public web page the store prompts open a test connection to before they
// show: any page under it answers a short text.
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

namespace standin {

void addNetworkCheckRoutes(Standin& standin) {
    standin.addRoute("GET", "/netcheck/*", [](const Received&) { return Reply::text("online\n"); });
}

}  // namespace standin
