// The Twitter service on the stand-in: its OAuth endpoints under "twitter/"
// (request token, authorisation page, access token with the PIN as verifier)
// and its XML API under "twitter/1/". Every signed request's OAuth signature
// is checked; a request that fails the check is answered 401.
#pragma once

#include <string>
#include <vector>

namespace standin {

class Standin;

namespace twitter {

// The one consumer the service knows: the game's.
inline constexpr const char* kConsumerKey = "Rk3vPq8WnZ2mXt6LcB9sYd";
inline constexpr const char* kConsumerSecret = "m7HqT2xWv9LpK4cZr8NbF3jYs6DgE1uVa5QoC0tXwi";
// The account every granted sign-in belongs to.
inline constexpr const char* kScreenName = "kesk_runner";

// How the page after a grant shows the PIN.
enum class PinPage {
    Element,     // the text of the element "oauth-pin"
    Underscore,  // the text of the element "oauth_pin"
    Code,        // a "code" element inside "oauth-pin"
    PlainText,   // text on a page without forms and without either element
};
void setPinPage(Standin& standin, PinPage page);
// The PIN shown for a request token ("" for an unknown token).
std::string pinFor(Standin& standin, const std::string& requestToken);
// The user's grant on the authorisation page, as its form posts it: answers
// the PIN the next page shows ("" for an unknown token).
std::string grant(Standin& standin, const std::string& requestToken);
// The request tokens issued so far, oldest first.
std::vector<std::string> requestTokens(Standin& standin);
// The texts of the statuses posted so far.
std::vector<std::string> statuses(Standin& standin);
// Requests whose signature did not check.
int badSignatures(Standin& standin);

}  // namespace twitter
}  // namespace standin
