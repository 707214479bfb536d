// The maker's game-log and push servers: they take form posts and answer a
// short acknowledgement, which the game never reads.
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

namespace standin {

Reply acknowledgePagePost(const Received& r) {
    if (!r.path.ends_with(".hl")) return Reply::notFound();
    return Reply::text("OK");
}

void addGameLogRoutes(Standin& standin) {
    standin.addRoute("POST", "/log/*", acknowledgePagePost);
    standin.addRoute("POST", "/push/*", acknowledgePagePost);
}

}  // namespace standin
