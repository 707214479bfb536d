// The maker's game-log and push servers: they take form posts and answer a
// short acknowledgement, which the game never reads.
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

namespace standin {

void addGameLogRoutes(Standin& standin) {
    auto accept = [](const Received& r) {
        if (!r.path.ends_with(".hl")) return Reply::notFound();
        return Reply::text("OK");
    };
    standin.addRoute("POST", "/log/*", accept);
    standin.addRoute("POST", "/push/*", accept);
}

}  // namespace standin
