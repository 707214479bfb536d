// A small web site for the page downloader: a page with a style sheet (whose
// CSS names images), a script, images, a frame with an image of its own, a
// style element and a style attribute, a video poster, audio sources, a link
// to another page and an inline data URI. Every file may be cached for ten
// minutes. Pages with a missing image and with an image a test can stall
// (script "/site/img/slow.png"), a page that frames itself, an empty page and a
// plain image page go with it.
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

namespace standin {

namespace {

Reply cached(std::string body, std::string contentType) {
    Reply reply = Reply::text(std::move(body), std::move(contentType));
    reply.headers.emplace_back("Cache-Control", "max-age=600");
    return reply;
}

const char* const kIndex =
    "<!DOCTYPE html>\n"
    "<html><head><meta charset=\"utf-8\"><title>Jelly news</title>\n"
    "<link rel=\"stylesheet\" href=\"css/site.css\">\n"
    "<link rel=\"icon\" href=\"img/favicon.png\">\n"
    "<script src=\"js/app.js\"></script>\n"
    "<style>body { background: url(\"img/bg.png\") repeat-x; }</style>\n"
    "</head><body>\n"
    "<h1>Jelly news</h1>\n"
    "<img id=\"logo\" src=\"img/logo.png\" alt=\"logo\">\n"
    "<img id=\"again\" src=\" img/logo.png \" alt=\"logo again\">\n"
    "<div id=\"styled\" style=\"background-image: url('img/tile.png')\">tiles</div>\n"
    "<iframe id=\"frame\" src=\"frame.html\"></iframe>\n"
    "<video id=\"clip\" poster=\"img/poster.png\"><source src=\"media/clip.webm\"></video>\n"
    "<audio id=\"tune\" src=\"media/tune.ogg\"></audio>\n"
    "<audio id=\"song\"><source src=\"media/song.mp3\"></audio>\n"
    "<a id=\"more\" href=\"more.html?page=2&amp;sort=new\">more news</a>\n"
    "<img id=\"dot\" src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" alt=\"dot\">\n"
    "</body></html>\n";

const char* const kStyleSheet =
    "h1 { background: url(../img/header.png) no-repeat; }\n"
    ".badge { background-image: URL( 'badge.png' ); }\n";

const char* const kFrame = "<html><body><p>framed</p><img src=\"img/frame.png\"></body></html>\n";

std::string imagesPage(const std::string& images) { return "<html><body>" + images + "</body></html>\n"; }

}  // namespace

void addWebSiteRoutes(Standin& standin) {
    const std::string html = "text/html; charset=utf-8";
    standin.addRoute("GET", "/site/index.html", [html](const Received&) { return cached(kIndex, html); });
    standin.addRoute("GET", "/site/css/site.css",
                     [](const Received&) { return cached(kStyleSheet, "text/css; charset=utf-8"); });
    standin.addRoute("GET", "/site/js/app.js", [](const Received&) {
        return cached("document.title += ' (ready)';\n", "application/javascript");
    });
    standin.addRoute("GET", "/site/frame.html", [html](const Received&) { return cached(kFrame, html); });
    standin.addRoute("GET", "/site/more.html", [html](const Received&) { return cached(imagesPage("more"), html); });
    for (const char* name : {"bg", "logo", "tile", "poster", "frame", "header", "favicon", "slow"}) {
        const std::string file = std::string("/site/img/") + name + ".png";
        standin.addRoute("GET", file, [name](const Received&) { return cached(tilePNG(name, 8), "image/png"); });
    }
    standin.addRoute("GET", "/site/css/badge.png",
                     [](const Received&) { return cached(tilePNG("badge", 8), "image/png"); });
    standin.addRoute("GET", "/site/media/song.mp3",
                     [](const Received&) { return cached(std::string("ID3\x03\0\0\0\0\0\0", 10), "audio/mpeg"); });
    standin.addRoute("GET", "/site/media/tune.ogg", [](const Received&) { return cached("OggS", "audio/ogg"); });
    standin.addRoute("GET", "/site/media/clip.webm",
                     [](const Received&) { return cached("\x1a\x45\xdf\xa3", "video/webm"); });

    // /site/img/missing.png has no route: it answers 404.
    standin.addRoute("GET", "/site/broken.html", [html](const Received&) {
        return cached(imagesPage("<img id=\"logo\" src=\"img/logo.png\"><img id=\"gone\" src=\"img/missing.png\">"),
                      html);
    });
    standin.addRoute("GET", "/site/slow.html", [html](const Received&) {
        return cached(imagesPage("<img id=\"logo\" src=\"img/logo.png\"><img id=\"slow\" src=\"img/slow.png\">"), html);
    });
    standin.addRoute("GET", "/site/self.html", [html](const Received&) {
        return cached(
            imagesPage("<iframe id=\"self\" src=\"self.html\"></iframe><iframe id=\"blank\" src=\"about:blank\">"
                       "</iframe><iframe id=\"here\" src=\"\"></iframe><iframe id=\"mark\" src=\"#top\"></iframe>"
                       "<img id=\"logo\" src=\"img/logo.png\">"),
            html);
    });
    standin.addRoute("GET", "/site/empty.html", [html](const Received&) { return Reply::text("", html); });
    standin.addRoute("GET", "/site/picture.png",
                     [](const Received&) { return cached(tilePNG("picture", 8), "image/png"); });
}

}  // namespace standin
