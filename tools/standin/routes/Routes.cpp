#include "tools/standin/routes/Routes.h"

namespace standin {

void addAllRoutes(Standin& standin) {
    addGameLogRoutes(standin);
    addMakerWebRoutes(standin);
    addPictureRoutes(standin);
    addAnalyticsRoutes(standin);
    addAdRoutes(standin);
    addNetworkCheckRoutes(standin);
    addTwitterRoutes(standin);
    addFacebookRoutes(standin);
    addRewardsRoutes(standin);
    addPromotionBoardRoutes(standin);
    addOfferWallRoutes(standin);
    addWebSiteRoutes(standin);
}

}  // namespace standin
