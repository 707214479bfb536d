// The stand-in's routes, one file per service. A new service adds its file and
// one line to addAllRoutes.
//
// Where each service lives on the stand-in (paths relative to its base URL,
// matching the service addresses of the game's configuration):
//   log/<pid>.hl       game-log server (form posts)
//   push/2.hl          push-token server (form post)
//   kesklunge/...      the maker's web server: downloadable tables, like pages
//   file/kesk/fb_collection/<frame name>   the picture file server
//   analytics/aas.do   the analytics collector (binary uploads)
//   ads/api/<action>.json, ads/go/<id>     the interstitial-ad network
//   netcheck/          the web page the store prompts test the network with
//   twitter/oauth/...  twitter/1/...   the Twitter service (routes/Twitter.h)
//   fb/graph/, fb/api/method/, fb/m/, fb/static/   the Facebook service (Graph, REST,
//                      mobile web with its dialogs, static content)
//   rewards/1.0/<call>  the rewards service API (OAuth-signed form posts, JSON)
//   rewards/pages/, rewards/static/   its reward pages and images
// A service on a host of its own elsewhere gets a first path segment of its
// own here ("board/", "tracking/", ...), which its entry in Services.plist names.
#pragma once

namespace standin {

class Standin;

void addAllRoutes(Standin& standin);

void addGameLogRoutes(Standin& standin);
void addMakerWebRoutes(Standin& standin);
void addPictureRoutes(Standin& standin);
void addAnalyticsRoutes(Standin& standin);
void addAdRoutes(Standin& standin);
void addNetworkCheckRoutes(Standin& standin);
void addTwitterRoutes(Standin& standin);
void addFacebookRoutes(Standin& standin);
void addRewardsRoutes(Standin& standin);

// The application key and secret the stand-in's rewards service knows.
inline constexpr const char* kRewardsAppKey = "kesklunge-rewards-key";
inline constexpr const char* kRewardsAppSecret = "kesklunge-rewards-secret";

}  // namespace standin
