// The Twitter service: OAuth endpoints, the authorisation page and the XML API.
#include "tools/standin/routes/Twitter.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/Object.h"
#include "social/OAuth.h"
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

namespace standin {
namespace twitter {

namespace {

// Serves both kinds of token. An access token uses only the secret and spent, and leaves the PIN
// empty and granted false.
struct Token {
    std::string secret;
    std::string pin;       // request tokens: the PIN shown after the grant
    bool granted = false;  // request tokens: the user allowed access
    bool spent = false;    // request tokens traded; access tokens whose session ended
};

struct State {
    std::mutex mutex;
    PinPage pinPage = PinPage::Element;
    std::map<std::string, Token> requestTokens, accessTokens;
    // The map sorts tokens by name, so the order in which they were issued is kept separately for
    // requestTokens().
    std::vector<std::string> requestOrder, statuses;
    int counter = 0;
    int badSignatures = 0;
};

std::mutex gStatesMutex;
std::map<const Standin*, std::shared_ptr<State>>& states() {
    static std::map<const Standin*, std::shared_ptr<State>> map;
    return map;
}

// Makes the State when there is none, so the public functions work at any time. addTwitterRoutes
// replaces it with a fresh one, though, so a page chosen by setPinPage before that is lost.
std::shared_ptr<State> stateOf(const Standin& standin) {
    std::lock_guard<std::mutex> lock(gStatesMutex);
    auto& slot = states()[&standin];
    if (!slot) slot = std::make_shared<State>();
    return slot;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The "name=value" pairs of a form text, decoded.
Pairs formPairs(const std::string& text) {
    Pairs out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string piece = text.substr(start, end - start);
        // Moved on before the test for an empty piece, so that its "continue" cannot loop for
        // ever: "a=1&&b" gives a with "1" and b with an empty value.
        start = end + 1;
        const size_t eq = piece.find('=');
        if (piece.empty()) continue;
        std::string value = eq == std::string::npos ? std::string() : piece.substr(eq + 1);
        // Must happen before the percent-decoding: "a+b%2Bc" then becomes "a b+c", whereas the
        // other order would turn the real plus sign into a space.
        for (char& c : value)
            if (c == '+') c = ' ';
        out.emplace_back(URLDecodedString(piece.substr(0, eq)), URLDecodedString(value));
    }
    return out;
}

// The first pair of the name wins, and an absent name gives an empty string, just as an empty
// value does.
std::string find(const Pairs& pairs, const std::string& name) {
    for (const auto& [n, v] : pairs)
        if (n == name) return v;
    return {};
}

// The fields of an "OAuth ..." header, decoded.
Pairs authorizationFields(const std::string& header) {
    Pairs out;
    // Another scheme gives no fields at all, so the consumer key reads as empty and signatureHolds
    // refuses the request.
    if (header.rfind("OAuth ", 0) != 0) return out;
    size_t i = 6;
    while (i < header.size()) {
        while (i < header.size() && (header[i] == ' ' || header[i] == ',')) ++i;
        const size_t eq = header.find("=\"", i);
        // A field without its quotes ends the reading, but the fields before it are kept.
        if (eq == std::string::npos) break;
        const size_t close = header.find('"', eq + 2);
        if (close == std::string::npos) break;
        out.emplace_back(header.substr(i, eq - i), URLDecodedString(header.substr(eq + 2, close - eq - 2)));
        i = close + 1;
    }
    return out;
}

// Checks the request's signature with the consumer and the token's secret the
// service keeps, by signing it again with the OAuth consumer's own code.
bool signatureHolds(const Received& r, const std::string& tokenSecret) {
    const Pairs fields = authorizationFields(r.header("Authorization"));
    if (find(fields, "oauth_consumer_key") != kConsumerKey) return false;
    if (find(fields, "oauth_signature_method") != "HMAC-SHA1") return false;
    const std::string signature = find(fields, "oauth_signature");
    // A request without a signature is refused before anything is signed.
    if (signature.empty()) return false;
    pf::AutoreleasePool pool;
    std::string url = r.scheme + "://" + r.header("Host") + r.path;
    if (!r.query.empty()) url += "?" + r.query;
    pf::URL* u = pf::URL::URLWithString(url);
    if (!u) return false;
    auto consumer = pf::make<OAConsumer>(kConsumerKey, kConsumerSecret);
    // The token's name comes from the request but its secret from the caller, so a client that
    // signed with another secret does not match.
    auto token = pf::make<OAToken>(find(fields, "oauth_token"), tokenSecret);
    token->pin = find(fields, "oauth_verifier");
    auto request = pf::make<OAMutableURLRequest>();
    // The nonce and timestamp are those received. Fresh ones would change the signed text, and no
    // signature would ever match.
    request->initWithURL(u, consumer.get(), token.get(), nullptr, nullptr, find(fields, "oauth_nonce"),
                         find(fields, "oauth_timestamp"));
    request->setHTTPMethod(r.method);
    // The method and body must be set before prepare(), which does the signing, and the signature
    // can be read only after it.
    if (!r.body.empty()) request->setHTTPBody(pf::Data::dataWithBytes(r.body.data(), r.body.size()));
    request->prepare();
    return request->signature() == signature;
}

// Counts every 401 of the service, not just wrong signatures: unknown or spent tokens and wrong
// PINs come here too. The caller holds the state's mutex.
Reply unauthorized(State& state, const Received& r) {
    ++state.badSignatures;
    Reply reply = Reply::text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hash>\n  <request>" + r.path +
                                  "</request>\n  <error>Could not authenticate you.</error>\n</hash>\n",
                              "application/xml; charset=utf-8");
    reply.status = 401;
    return reply;
}

// One count serves all prefixes, so no name or secret repeats within a State. In a fresh one, "rq"
// gives "rq1x7Qf" and then "rqs" gives "rqs2x7Qf".
std::string next(State& state, const char* prefix) { return prefix + std::to_string(++state.counter) + "x7Qf"; }

const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A status holds a user and a user may hold a status; statusXml passes false for withStatus so
// that the nesting stops there.
std::string userXml(const char* element, bool withStatus) {
    std::string x = std::string("<") + element + ">\n  <id>7001</id>\n  <name>Kesk Runner</name>\n  <screen_name>" +
                    kScreenName +
                    "</screen_name>\n  <protected>false</protected>\n  <followers_count>12</followers_count>\n";
    if (withStatus)
        x += "  <status>\n    <created_at>Sat Dec 12 10:00:00 +0000 2026</created_at>\n    <id>501</id>\n"
             "    <text>Ran far today</text>\n    <truncated>false</truncated>\n  </status>\n";
    return x + "</" + element + ">\n";
}

// The text may come from a client's post, so it is escaped to keep the XML well formed.
std::string statusXml(long id, const std::string& text) {
    return "<status>\n  <created_at>Sat Dec 12 10:00:00 +0000 2026</created_at>\n  <id>" + std::to_string(id) +
           "</id>\n  <text>" + escapeMarkup(text) +
           "</text>\n  <source>rvtwitterengine</source>\n  <truncated>false</truncated>\n"
           "  <favorited>false</favorited>\n" +
           userXml("user", false) + "</status>\n";
}

std::string messageXml(long id, const std::string& text) {
    return "<direct_message>\n  <id>" + std::to_string(id) + "</id>\n  <text>" + escapeMarkup(text) +
           "</text>\n  <sender_screen_name>" + kScreenName + "</sender_screen_name>\n" + userXml("sender", false) +
           userXml("recipient", false) + "</direct_message>\n";
}

Reply xml(const std::string& body) { return Reply::text(kXmlHead + body, "application/xml; charset=utf-8"); }

Reply html(const std::string& body) {
    return Reply::text(
        "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Twitter</title></head>"
        "<body style='font:16px sans-serif;margin:0;padding:20px;background:#fff'>" +
            body + "</body></html>",
        "text/html; charset=utf-8");
}

// The same PIN in four kinds of markup, for trying out a client that looks for it in the page.
// Element and Underscore put white space round it, Code sets it in a code element within the
// marked block, and PlainText gives no id to search for.
std::string pinPage(PinPage page, const std::string& pin) {
    switch (page) {
        case PinPage::Element: return "<p>You have granted access.</p><div id='oauth-pin'>\n   " + pin + "\n </div>";
        case PinPage::Underscore: return "<p>You have granted access.</p><span id='oauth_pin'> " + pin + " </span>";
        case PinPage::Code:
            return "<div id='oauth-pin'><p>Enter this PIN in the game:</p><code>" + pin + "</code></div>";
        case PinPage::PlainText: return "<p>Copy this PIN into the game:</p><p style='font-size:32px'>" + pin + "</p>";
    }
    return {};
}

// The API: "twitter/1/<path>" signed with an access token.
Reply api(State& state, const Received& r, const std::string& path) {
    const Pairs fields = authorizationFields(r.header("Authorization"));
    const std::string tokenKey = find(fields, "oauth_token");
    auto it = state.accessTokens.find(tokenKey);
    // The order matters: the iterator is tested before it is used, and the signature is checked
    // with the secret stored for that token. A spent token is refused even when it is signed
    // correctly.
    if (it == state.accessTokens.end() || it->second.spent || !signatureHolds(r, it->second.secret))
        return unauthorized(state, r);
    const Pairs body = formPairs(r.body);
    if (path == "account/end_session") {
        // From here on the token gets a 401 for each call, including a second end_session.
        it->second.spent = true;
        return Reply::text("Logged out.");
    }
    // Only a POST posts a status; another method on this path matches nothing below and ends in
    // the 404.
    if (r.method == "POST" && path == "statuses/update.xml") {
        const std::string text = find(body, "status");
        if (text.empty()) {
            Reply reply = xml("<hash>\n  <error>Status is missing.</error>\n</hash>\n");
            reply.status = 403;
            return reply;
        }
        // Stored before the id is worked out, so the first status gets 1001 and the second 1002.
        state.statuses.push_back(text);
        return xml(statusXml(1000 + static_cast<long>(state.statuses.size()), text));
    }
    // Must stay ahead of the "statuses/friends" test below, which would otherwise answer
    // statuses/friends_timeline.xml with a list of users.
    if (path.find("_timeline.xml") != std::string::npos || path == "statuses/replies.xml" ||
        path.rfind("favorites", 0) == 0) {
        std::string list = "<statuses type=\"array\">\n";
        // Lists the stored statuses oldest first, numbered from 901, then a fixed one. With two
        // stored they are 901 and 902 and the fixed one is 903, so the list is never empty.
        long id = 900;
        for (const std::string& s : state.statuses) list += statusXml(++id, s);
        list += statusXml(++id, "Jellies everywhere");
        return xml(list + "</statuses>\n");
    }
    if (path.rfind("statuses/show/", 0) == 0) return xml(statusXml(501, "Ran far today"));
    if (path.rfind("users/show", 0) == 0 || path == "account/verify_credentials.xml") return xml(userXml("user", true));
    if (path == "statuses/followers.xml" || path.rfind("statuses/friends", 0) == 0)
        return xml("<users type=\"array\">\n" + userXml("user", true) + "</users>\n");
    if (path == "direct_messages.xml" || path == "direct_messages/sent.xml")
        return xml("<direct-messages type=\"array\">\n" + messageXml(31, "See you on stage 4") +
                   "</direct-messages>\n");
    // The text is sent back but not stored, so the message lists above stay the same.
    if (path == "direct_messages/new.xml") return xml(messageXml(32, find(body, "text")));
    if (path == "account/rate_limit_status.xml")
        return xml(
            "<hash>\n  <remaining-hits type=\"integer\">148</remaining-hits>\n  <remaining_hits>148"
            "</remaining_hits>\n  <hourly-limit type=\"integer\">150</hourly-limit>\n</hash>\n");
    if (path == "help/test.xml") return xml("<ok>true</ok>\n");
    return Reply::notFound();
}

}  // namespace

void setPinPage(Standin& standin, PinPage page) {
    auto state = stateOf(standin);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->pinPage = page;
}

// Gives the PIN whether or not access was granted, and an empty string for an unknown token.
std::string pinFor(Standin& standin, const std::string& requestToken) {
    auto state = stateOf(standin);
    std::lock_guard<std::mutex> lock(state->mutex);
    auto it = state->requestTokens.find(requestToken);
    return it == state->requestTokens.end() ? std::string() : it->second.pin;
}

// Does what the "Authorize app" button does, without the page. An unknown or spent token gives an
// empty string and changes nothing.
std::string grant(Standin& standin, const std::string& requestToken) {
    auto state = stateOf(standin);
    std::lock_guard<std::mutex> lock(state->mutex);
    auto it = state->requestTokens.find(requestToken);
    if (it == state->requestTokens.end() || it->second.spent) return {};
    it->second.granted = true;
    return it->second.pin;
}

std::vector<std::string> requestTokens(Standin& standin) {
    auto state = stateOf(standin);
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->requestOrder;
}

std::vector<std::string> statuses(Standin& standin) {
    auto state = stateOf(standin);
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->statuses;
}

int badSignatures(Standin& standin) {
    auto state = stateOf(standin);
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->badSignatures;
}

}  // namespace twitter

void addTwitterRoutes(Standin& standin) {
    using namespace twitter;
    // A fresh service for every stand-in (a later one may reuse an address).
    std::shared_ptr<State> state = std::make_shared<State>();
    {
        // Only the map needs this lock. The handlers below keep their own pointer to the State, so
        // they go on using it even if the map's entry is replaced later.
        std::lock_guard<std::mutex> lock(gStatesMutex);
        states()[&standin] = state;
    }

    standin.addRoute("POST", "/twitter/oauth/request_token", [state](const Received& r) {
        std::lock_guard<std::mutex> lock(state->mutex);
        // This first step has no token yet, so a request naming one is refused, and the signature
        // is checked with an empty token secret.
        if (!find(authorizationFields(r.header("Authorization")), "oauth_token").empty() || !signatureHolds(r, ""))
            return unauthorized(*state, r);
        const std::string key = next(*state, "rq");
        Token token;
        token.secret = next(*state, "rqs");
        // Always seven digits, from 4000000 to 9999998. The first request in a fresh State has
        // used the count twice, so its PIN is 4000000 + 2 * 7919 = 4015838.
        token.pin = std::to_string(4000000 + (state->counter * 7919) % 5999999);
        state->requestTokens[key] = token;
        state->requestOrder.push_back(key);
        return Reply::text("oauth_token=" + key + "&oauth_token_secret=" + token.secret +
                           "&oauth_callback_confirmed=true");
    });

    standin.addRoute("GET", "/twitter/oauth/authorize", [state](const Received& r) {
        std::lock_guard<std::mutex> lock(state->mutex);
        const std::string key = r.param("oauth_token");
        // Only asks whether the token was ever issued; a spent one is refused when the form is
        // posted.
        if (!state->requestTokens.count(key)) {
            Reply reply = html("<p>There is no request token for this page.</p>");
            reply.status = 403;
            return reply;
        }
        return html(
            "<h2>Authorize Kesklunge to use your account?</h2>"
            "<form id='grant' action='/twitter/oauth/authorize' method='post'>"
            "<input type='hidden' name='oauth_token' value='" +
            key +
            "'>"
            "<input type='submit' id='allow' name='allow' value='Authorize app'> "
            "<input type='submit' id='deny' name='cancel' value='No, thanks'>"
            "</form><p style='height:1200px'>Review the access you grant above.</p>");
    });

    standin.addRoute("POST", "/twitter/oauth/authorize", [state](const Received& r) {
        std::lock_guard<std::mutex> lock(state->mutex);
        const Pairs form = formPairs(r.body);
        auto it = state->requestTokens.find(find(form, "oauth_token"));
        if (it == state->requestTokens.end() || it->second.spent) {
            Reply reply = html("<p>This request token is not valid.</p>");
            reply.status = 403;
            return reply;
        }
        // A browser sends only the button that was pressed, so "cancel" is among the fields just
        // when the user refused. The token stays unspent, and the form can be posted again.
        for (const auto& [n, v] : form)
            if (n == "cancel") return html("<p>You did not grant access.</p>");
        it->second.granted = true;
        return html(pinPage(state->pinPage, it->second.pin));
    });

    standin.addRoute("POST", "/twitter/oauth/access_token", [state](const Received& r) {
        std::lock_guard<std::mutex> lock(state->mutex);
        const Pairs fields = authorizationFields(r.header("Authorization"));
        auto it = state->requestTokens.find(find(fields, "oauth_token"));
        if (it == state->requestTokens.end() || it->second.spent || !signatureHolds(r, it->second.secret))
            return unauthorized(*state, r);
        // Tested after the signature and before the token is spent, so a wrong PIN or a missing
        // grant leaves the request token usable for another try.
        if (!it->second.granted || find(fields, "oauth_verifier") != it->second.pin) return unauthorized(*state, r);
        // A request token is traded once; a second trade gets a 401.
        it->second.spent = true;
        // The part before the dash is the user_id sent below. Straight after a single request
        // token the count stands at 2, so this gives "7001-ac3x7Qf" with the secret "acs4x7Qf".
        const std::string key = "7001-" + next(*state, "ac");
        Token token;
        token.secret = next(*state, "acs");
        state->accessTokens[key] = token;
        return Reply::text("oauth_token=" + key + "&oauth_token_secret=" + token.secret +
                           "&user_id=7001&screen_name=" + kScreenName);
    });

    standin.addRoute("*", "/twitter/1/*", [state](const Received& r) {
        // Held for the whole call, signature check included, because api() keeps an iterator into
        // the token map and changes the State.
        std::lock_guard<std::mutex> lock(state->mutex);
        return api(*state, r, r.path.substr(std::string("/twitter/1/").size()));
    });
}

}  // namespace standin
