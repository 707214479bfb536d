// The maker's web server: the data tables the game downloads at start-up
// (good copies from the bundle) and the like pages, which report back to the
// game by navigating to "kesk:" bridge URLs (the like-via-sign-in page to
// "myapp:myfunction:0").
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

namespace standin {

namespace {

const char* const kTables[][2] = {
    {"/kesklunge/kesk/IAP/Sale_List.txt", "Sale_List.txt"},
    {"/kesklunge/kesk/IAP/LifeMax_ShopEvent.txt", "LifeMax_ShopEvent.txt"},
    {"/kesklunge/kesk_free/kesk_22/data/StageSetting_INNERSPACE_Paid.txt", "StageSetting_INNERSPACE_Paid.txt"},
};

}  // namespace

void addMakerWebRoutes(Standin& standin) {
    for (const auto& table : kTables) {
        std::string file = table[1];
        standin.addRoute("GET", table[0], [&standin, file](const Received&) {
            std::string text = standin.bundleFile(file);
            return text.empty() ? Reply::notFound() : Reply::text(text);
        });
    }
    addButtonPage(standin, "/kesklunge/kesk/likepage/kesklogin.html", "Kesklunge",
                  "<p id=\"message\">Sign in to like Kesklunge.</p>\n"
                  "<a id=\"login\" href=\"kesk:login\">Sign in</a>");
    addButtonPage(standin, "/kesklunge/kesk/likepage/keskLikeCheck.html", "Like check",
                  "<p id=\"message\">Do you like Kesklunge?</p>\n"
                  "<a id=\"like\" href=\"kesk:like:1\">Like</a>"
                  "<a id=\"nolike\" href=\"kesk:like:0\">Not now</a>");
    addButtonPage(standin, "/kesklunge/likepage/loginlike.html", "Kesklunge",
                  "<p id=\"message\">Like Kesklunge to open a new stage.</p>\n"
                  "<a id=\"like\" href=\"myapp:myfunction:0\">Like</a>");
}

}  // namespace standin
