// Markup shared by the routes: escaping, and the small mobile web pages of the
// maker's like pages and the Facebook dialogs.
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

namespace standin {

// Text is escaped in one pass, so an ampersand it adds is never escaped again, though calling it
// twice would double the escapes. Single quotes pass unchanged, so attribute values need double
// quotes. buttonPage wraps finished markup in the shared page, and addButtonPage serves such a
// page at a fixed path.
std::string escapeMarkup(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// Both arguments go in as they are; callers escape request text first.
std::string buttonPage(const std::string& title, const std::string& content) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title>\n<meta name=\"viewport\" content=\"width=device-width\">\n"
           "<style>body{font-family:sans-serif;text-align:center;margin:12px}"
           "a{display:inline-block;margin:8px;padding:8px 16px;background:#3b5998;color:#fff;"
           "text-decoration:none;border-radius:4px}</style></head>\n<body>\n" +
           content + "\n</body></html>\n";
}

Reply htmlReply(std::string body) { return Reply::text(std::move(body), "text/html; charset=utf-8"); }

void addButtonPage(Standin& standin, const std::string& path, const std::string& title, const std::string& content) {
    // Built once at registration; the handler keeps its own copy.
    const std::string body = buttonPage(title, content);
    standin.addRoute("GET", path, [body](const Received&) { return htmlReply(body); });
}

}  // namespace standin
