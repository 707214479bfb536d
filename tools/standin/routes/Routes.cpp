#include "tools/standin/routes/Routes.h"

namespace standin {

void addAllRoutes(Standin& standin) {
    addGameLogRoutes(standin);
    addMakerWebRoutes(standin);
    addPictureRoutes(standin);
    addPromotionBoardRoutes(standin);
    addOfferWallRoutes(standin);
}

}  // namespace standin
