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
//   duv/2.hl, duv/icon/...   promotion board list and icons
//   tracking/<pid>.hl, tracking-staging/<pid>.hl   promotion tracking reports
//   offerwall/<request>, offerwall-alt/<request>   the offer-wall service and its alternate host
//   site/...           a small web site of pages, style sheets, images and media
// A service on a host of its own elsewhere gets a first path segment of its
// own here ("board/", "tracking/", ...), which its entry in Services.plist names.
#pragma once

#include <string>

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
void addWebSiteRoutes(Standin& standin);

// The application key and secret the stand-in's rewards service knows.
inline constexpr const char* kRewardsAppKey = "kesklunge-rewards-key";
inline constexpr const char* kRewardsAppSecret = "kesklunge-rewards-secret";
void addPromotionBoardRoutes(Standin& standin);
void addOfferWallRoutes(Standin& standin);

// Answers a form post to "<page id>.hl" with a short acknowledgement (404 for other paths).
struct Received;
struct Reply;
Reply acknowledgePagePost(const Received& r);

// The text with &, ", < and > written as entities, for HTML and XML.
std::string escapeMarkup(const std::string& text);
// A small mobile web page of the title and the content, its links drawn as buttons.
std::string buttonPage(const std::string& title, const std::string& content);
// The body as "text/html; charset=utf-8".
Reply htmlReply(std::string body);
// A GET route at the path answering that page.
void addButtonPage(Standin& standin, const std::string& path, const std::string& title, const std::string& content);

// A size x size RGB PNG: a tile of one colour (from the name) with a dark frame.
std::string tilePNG(const std::string& name, int size);

// The promotion board's list reply from now on (JSON text as it is sent);
// empty: the stand-in's own list (version 1, three games).
void setBoardListReply(Standin& standin, std::string json);
// The offer wall's application id and secret key, as the service issued them.
inline constexpr const char* kOfferWallAppId = "6b2f1c9e-4a7d-4e1b-9c3a-0d5e8f7a2b14";
inline constexpr const char* kOfferWallSecret = "kesklungeOfferWall01";

}  // namespace standin
