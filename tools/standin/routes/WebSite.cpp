// A small web site for the page downloader: a page with a style sheet (whose
// CSS names images), a script, images, a frame with an image of its own, a
// style element and a style attribute, a video poster, audio sources, a link
// to another page and an inline data URI. Every file may be cached for ten
// minutes. Pages with a missing image and with an image a test can stall
// (script "/site/img/slow.png"), a page that frames itself, an empty page and a
// plain image page go with it, and pages for the bounds of a page tree: inline
// pictures painted with in-page gradients, in-page frame and image references,
// an endless chain of frames and style sheets, and frames full of pictures.
// Any file may also be asked for through a redirect (moved/STATUS/PATH), with a
// page whose sheet, picture and frame all are, and one that names itself by
// the address it is first asked by. A page of links, with or without a picture,
// a chain of frames ending in big pictures, a tree of frames ending in them,
// an ordinary heavy page of 902 resources, pages of empty frames and of a
// picture a test may script, and a compressed picture cut short end the site.
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

#include <algorithm>
#include <cstdlib>

#include <zlib.h>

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

// A whole-number query parameter, 0 when absent or unreadable, at most `most`.
int countParam(const Received& r, std::string_view name, int most) {
    const std::string text = r.param(name);
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0) return 0;
    return static_cast<int>(std::min<long>(value, most));
}

// An inline picture of n rectangles, each painted with a gradient of its own.
std::string gradientsPage(int n) {
    std::string defs, shapes;
    for (int k = 0; k < n; ++k) {
        const std::string id = "grad" + std::to_string(k);
        defs += "<linearGradient id=\"" + id +
                "\"><stop offset=\"0\" stop-color=\"#fc0\"/>"
                "<stop offset=\"1\" stop-color=\"#f60\"/></linearGradient>";
        shapes += "<rect id=\"r" + std::to_string(k) + "\" x=\"" + std::to_string(10 * k) +
                  "\" width=\"10\" height=\"10\" style=\"fill:url(#" + id + ")\"/>";
    }
    return imagesPage("<svg width=\"100\" height=\"10\"><defs>" + defs + "</defs>" + shapes + "</svg>");
}

// The text as one gzip member.
std::string gzipped(const std::string& text) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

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
                       "<iframe id=\"section\" src=\"#section-two\"></iframe><img id=\"logo\" src=\"img/logo.png\">"
                       "<h2 id=\"section-two\">Two</h2>"),
            html);
    });
    standin.addRoute("GET", "/site/gradients.html",
                     [html](const Received& r) { return cached(gradientsPage(countParam(r, "n", 100)), html); });
    standin.addRoute("GET", "/site/marks.html", [html](const Received&) {
        return cached(imagesPage("<iframe id=\"frame\" src=\"#section-one\"></iframe>"
                                 "<img id=\"mark\" src=\"#picture-mark\"><img id=\"logo\" src=\"img/logo.png\">"
                                 "<a id=\"jump\" href=\"#section-one\">up</a>"
                                 "<h2 id=\"section-one\">One</h2><p id=\"picture-mark\">mark</p>"),
                      html);
    });
    // chain.html?n=K frames chain.html?n=K+1 and uses chain.css?n=K, whose
    // background is chain.css?n=K+1: neither chain ends.
    standin.addRoute("GET", "/site/chain.html", [html](const Received& r) {
        const int n = countParam(r, "n", 1 << 20);
        return cached("<html><head><link rel=\"stylesheet\" href=\"chain.css?n=" + std::to_string(n) +
                          "\"></head><body><iframe id=\"next\" src=\"chain.html?n=" + std::to_string(n + 1) +
                          "\"></iframe></body></html>\n",
                      html);
    });
    standin.addRoute("GET", "/site/chain.css", [](const Received& r) {
        const int n = countParam(r, "n", 1 << 20);
        return cached("body { background: url(chain.css?n=" + std::to_string(n + 1) + ") }\n",
                      "text/css; charset=utf-8");
    });
    // wide.html?frames=F&images=I: F frames (ids frame0...), each with I
    // pictures of its own, img/wide.png?f=J&i=K.
    standin.addRoute("GET", "/site/wide.html", [html](const Received& r) {
        const int frames = countParam(r, "frames", 100);
        const std::string images = std::to_string(countParam(r, "images", 10000));
        std::string body;
        for (int f = 0; f < frames; ++f)
            body += "<iframe id=\"frame" + std::to_string(f) + "\" src=\"wide-frame.html?f=" + std::to_string(f) +
                    "&amp;images=" + images + "\"></iframe>";
        return cached(imagesPage(body), html);
    });
    standin.addRoute("GET", "/site/wide-frame.html", [html](const Received& r) {
        const std::string f = std::to_string(countParam(r, "f", 100));
        const int images = countParam(r, "images", 10000);
        std::string body;
        for (int i = 0; i < images; ++i)
            body += "<img src=\"img/wide.png?f=" + f + "&amp;i=" + std::to_string(i) + "\">";
        return cached(imagesPage(body), html);
    });
    standin.addRoute("GET", "/site/img/wide.png",
                     [picture = tilePNG("wide", 2)](const Received&) { return cached(picture, "image/png"); });
    // moved/N/PATH answers status N (301, 302, 303, 307 or 308) toward PATH,
    // to every method, with a short note as servers send one.
    standin.addRoute("*", "/site/moved/*", [](const Received& r) {
        const std::string rest = r.path.substr(std::string_view("/site/moved/").size());
        const size_t slash = rest.find('/');
        const std::string status = rest.substr(0, slash);
        if (slash == std::string::npos || (status != "301" && status != "302" && status != "303" && status != "307" &&
                                           status != "308"))
            return Reply::notFound();
        Reply moved = Reply::text("Moved to /site/" + rest.substr(slash + 1) + "\n");
        moved.status = std::stoi(status);
        moved.headers.emplace_back("Location",
                                   "/site/" + rest.substr(slash + 1) + (r.query.empty() ? "" : "?" + r.query));
        return moved;
    });
    standin.addRoute("GET", "/site/redirects.html", [html](const Received& r) {
        const std::string moved = "moved/" + std::to_string(countParam(r, "status", 999)) + "/";
        return cached("<html><head><link rel=\"stylesheet\" href=\"" + moved +
                          "css/site.css\"></head><body><img id=\"logo\" src=\"" + moved +
                          "img/logo.png\"><iframe id=\"frame\" src=\"" + moved +
                          "frame.html\"></iframe></body></html>\n",
                      html);
    });
    // Asked for as moved/307/self-moved.html, it names that address.
    standin.addRoute("GET", "/site/self-moved.html", [html](const Received&) {
        return cached(imagesPage("<iframe id=\"first\" src=\"moved/307/self-moved.html\"></iframe>"
                                 "<iframe id=\"part\" src=\"moved/307/self-moved.html#top\"></iframe>"
                                 "<img id=\"logo\" src=\"img/logo.png\">"),
                      html);
    });
    // Links to other pages and one within the page; with logo=1 a picture
    // too, else nothing to fetch.
    standin.addRoute("GET", "/site/links.html", [html](const Received& r) {
        return cached(imagesPage("<a id=\"other\" href=\"other.html\">other</a><a id=\"up\" href=\"#top\">up</a>" +
                                 std::string(countParam(r, "logo", 1) ? "<img id=\"logo\" src=\"img/logo.png\">" : "")),
                      html);
    });
    // big.html?depth=D&images=N&kb=K: a chain of D frames (id "next"), the
    // last with N pictures of K kilobytes, img/big.png?kb=K&i=I.
    standin.addRoute("GET", "/site/big.html", [html](const Received& r) {
        const int depth = countParam(r, "depth", 100), images = countParam(r, "images", 10000);
        const std::string kb = std::to_string(countParam(r, "kb", 16384));
        if (depth > 0)
            return cached(imagesPage("<iframe id=\"next\" src=\"big.html?depth=" + std::to_string(depth - 1) +
                                     "&amp;images=" + std::to_string(images) + "&amp;kb=" + kb + "\"></iframe>"),
                          html);
        std::string body;
        for (int i = 0; i < images; ++i)
            body += "<img src=\"img/big.png?kb=" + kb + "&amp;i=" + std::to_string(i) + "\">";
        return cached(imagesPage(body), html);
    });
    standin.addRoute("GET", "/site/img/big.png", [](const Received& r) {
        std::string picture = tilePNG("big", 2);
        picture.resize(static_cast<size_t>(countParam(r, "kb", 16384)) * 1024, '\x7f');
        return cached(std::move(picture), "image/png");
    });
    // heavy.html: an ordinary heavy page of 902 resources: a style sheet of
    // 150 background pictures, 20 scripts of 8 KB, a frame of 240 pictures
    // and 490 pictures of its own, every picture of 1 to 6 KB
    // (img/heavy.png?n=N, N telling its size).
    standin.addRoute("GET", "/site/heavy.html", [html](const Received&) {
        std::string head = "<link rel=\"stylesheet\" href=\"css/heavy.css\">";
        for (int j = 0; j < 20; ++j) head += "<script src=\"js/heavy.js?j=" + std::to_string(j) + "\"></script>";
        std::string body = "<iframe id=\"frame\" src=\"heavy-frame.html\"></iframe>";
        for (int n = 0; n < 490; ++n) body += "<img src=\"img/heavy.png?n=" + std::to_string(n) + "\">";
        return cached("<html><head>" + head + "</head><body>" + body + "</body></html>\n", html);
    });
    standin.addRoute("GET", "/site/css/heavy.css", [](const Received&) {
        std::string css;
        for (int i = 0; i < 150; ++i)
            css += ".b" + std::to_string(i) + " { background: url(../img/heavy.png?n=" + std::to_string(1000 + i) +
                   ") }\n";
        return cached(css, "text/css; charset=utf-8");
    });
    standin.addRoute("GET", "/site/heavy-frame.html", [html](const Received&) {
        std::string body;
        for (int i = 0; i < 240; ++i) body += "<img src=\"img/heavy.png?n=" + std::to_string(2000 + i) + "\">";
        return cached(imagesPage(body), html);
    });
    standin.addRoute("GET", "/site/img/heavy.png", [](const Received& r) {
        const int n = countParam(r, "n", 1 << 20);
        std::string picture = tilePNG("heavy", 2);
        picture.resize(static_cast<size_t>(n % 6 + 1) * 1024 - static_cast<size_t>(n % 5) * 100, '\x7f');
        return cached(std::move(picture), "image/png");
    });
    standin.addRoute("GET", "/site/js/heavy.js", [](const Received& r) {
        return cached(
            "var heavy" + std::to_string(countParam(r, "j", 100)) + " = '" + std::string(8 * 1024, 'j') + "';\n",
            "application/javascript");
    });
    standin.addRoute("GET", "/site/empty.html", [html](const Received&) { return Reply::text("", html); });
    // Frames and a sheet with nothing in them: empty, "204 No Content" and
    // white space alone, beside a picture.
    standin.addRoute("GET", "/site/nothing.html", [html](const Received&) {
        Reply none = Reply::text("", html);
        none.status = 204;
        return none;
    });
    standin.addRoute("GET", "/site/blank.html", [html](const Received&) { return Reply::text(" \n\t\n", html); });
    standin.addRoute("GET", "/site/css/empty.css",
                     [](const Received&) { return Reply::text("", "text/css; charset=utf-8"); });
    standin.addRoute("GET", "/site/empty-parts.html", [html](const Received&) {
        return cached("<html><head><link rel=\"stylesheet\" href=\"css/empty.css\"></head><body>"
                      "<iframe id=\"empty\" src=\"empty.html\"></iframe><iframe id=\"nothing\" src=\"nothing.html\">"
                      "</iframe><iframe id=\"blank\" src=\"blank.html\"></iframe><img id=\"logo\" src=\"img/logo.png\">"
                      "</body></html>\n",
                      html);
    });
    // tree.html?width=W&depth=D&images=N&kb=K: W frames, each a tree one
    // level less deep, down to pages of N pictures of K kilobytes
    // (img/big.png), every frame and picture at an address of its own.
    standin.addRoute("GET", "/site/tree.html", [html](const Received& r) {
        const int width = countParam(r, "width", 16), depth = countParam(r, "depth", 8);
        const int images = countParam(r, "images", 1000);
        const std::string kb = std::to_string(countParam(r, "kb", 16384));
        const std::string at = r.param("at").empty() ? "t" : r.param("at");
        std::string body;
        if (depth > 0)
            for (int i = 0; i < width; ++i)
                body += "<iframe src=\"tree.html?width=" + std::to_string(width) + "&amp;depth=" +
                        std::to_string(depth - 1) + "&amp;images=" + std::to_string(images) + "&amp;kb=" + kb +
                        "&amp;at=" + at + "." + std::to_string(i) + "\"></iframe>";
        else
            for (int i = 0; i < images; ++i)
                body += "<img src=\"img/big.png?kb=" + kb + "&amp;i=" + at + "." + std::to_string(i) + "\">";
        return cached(imagesPage(body), html);
    });
    // A picture a test may script (a gzip bomb, an endless body), beside the logo.
    standin.addRoute("GET", "/site/bomb.html", [html](const Received&) {
        return cached(imagesPage("<img id=\"bomb\" src=\"img/bomb.png\"><img id=\"logo\" src=\"img/logo.png\">"),
                      html);
    });
    standin.addRoute("GET", "/site/picture.png",
                     [](const Received&) { return cached(tilePNG("picture", 8), "image/png"); });
    // A picture sent gzip-compressed and cut short: the server sends all it
    // says it sends, the first half of the gzip member.
    standin.addRoute("GET", "/site/img/cut-short.png", [](const Received&) {
        const std::string whole = gzipped(std::string(256 * 1024, 'c'));
        Reply reply = Reply::text(whole.substr(0, whole.size() / 2), "image/png");
        reply.headers.emplace_back("Content-Encoding", "gzip");
        return reply;
    });
}

}  // namespace standin
