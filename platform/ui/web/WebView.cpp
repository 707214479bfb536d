#include "platform/ui/web/WebView.h"

#include <libsoup/soup.h>
#include <wayland-server.h>
#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>
#include <wpe/webkit.h>

#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/web/MediaPlugins.h"
#include "platform/ui/web/ReachProxy.h"
#include "platform/ui/web/TlsEnding.h"

namespace pf {

namespace {

// The web engine's libraries are loaded when the first web view opens, not at
// program start (they are many and large). Each function below is a pointer
// of the same name, looked up then: calls in this namespace reach the pointers,
// the engine headers' macros included.
#define KL_WEB_ENGINE_FUNCTIONS(X)                                            \
    X(g_bytes_new)                                                            \
    X(g_bytes_unref)                                                          \
    X(g_cancellable_cancel)                                                   \
    X(g_cancellable_new)                                                      \
    X(g_error_free)                                                           \
    X(g_error_matches)                                                        \
    X(g_free)                                                                 \
    X(g_get_tmp_dir)                                                          \
    X(g_io_error_quark)                                                       \
    X(g_main_context_iteration)                                               \
    X(g_object_new)                                                           \
    X(g_object_ref)                                                           \
    X(g_object_unref)                                                         \
    X(g_resolver_error_quark)                                                 \
    X(g_signal_connect_data)                                                  \
    X(g_signal_handlers_disconnect_matched)                                   \
    X(g_source_remove)                                                        \
    X(g_tls_certificate_new_from_pem)                                         \
    X(g_tls_error_quark)                                                      \
    X(g_timeout_add)                                                          \
    X(g_type_check_instance_cast)                                             \
    X(jsc_value_is_null)                                                      \
    X(jsc_value_is_string)                                                    \
    X(jsc_value_is_undefined)                                                 \
    X(jsc_value_to_string)                                                    \
    X(soup_message_headers_iter_init)                                         \
    X(soup_message_headers_iter_next)                                         \
    X(soup_message_headers_replace)                                           \
    X(webkit_javascript_result_get_js_value)                                  \
    X(webkit_javascript_result_unref)                                         \
    X(webkit_memory_pressure_settings_free)                                   \
    X(webkit_memory_pressure_settings_new)                                    \
    X(webkit_memory_pressure_settings_set_conservative_threshold)             \
    X(webkit_memory_pressure_settings_set_kill_threshold)                     \
    X(webkit_memory_pressure_settings_set_memory_limit)                       \
    X(webkit_memory_pressure_settings_set_poll_interval)                      \
    X(webkit_memory_pressure_settings_set_strict_threshold)                   \
    X(webkit_navigation_action_get_navigation_type)                           \
    X(webkit_navigation_action_get_request)                                   \
    X(webkit_navigation_action_is_redirect)                                   \
    X(webkit_navigation_policy_decision_get_navigation_action)                \
    X(webkit_navigation_policy_decision_get_type)                             \
    X(webkit_network_error_quark)                                             \
    X(webkit_network_proxy_settings_free)                                     \
    X(webkit_network_proxy_settings_new)                                      \
    X(webkit_policy_decision_ignore)                                          \
    X(webkit_policy_decision_use)                                             \
    X(webkit_policy_error_quark)                                              \
    X(webkit_script_dialog_get_dialog_type)                                   \
    X(webkit_script_dialog_get_message)                                       \
    X(webkit_user_content_filter_store_load)                                  \
    X(webkit_user_content_filter_store_load_finish)                           \
    X(webkit_user_content_filter_store_new)                                   \
    X(webkit_user_content_filter_store_save)                                  \
    X(webkit_user_content_filter_store_save_finish)                           \
    X(webkit_user_content_manager_add_filter)                                 \
    X(webkit_settings_set_enable_media)                                       \
    X(webkit_settings_set_enable_webaudio)                                    \
    X(webkit_uri_request_get_http_headers)                                    \
    X(webkit_uri_request_get_http_method)                                     \
    X(webkit_uri_request_get_uri)                                             \
    X(webkit_uri_request_new)                                                 \
    X(webkit_user_content_manager_add_script)                                 \
    X(webkit_user_content_manager_register_script_message_handler_in_world)   \
    X(webkit_user_content_manager_unregister_script_message_handler_in_world) \
    X(webkit_user_content_manager_new)                                        \
    X(webkit_user_content_manager_register_script_message_handler)            \
    X(webkit_user_content_manager_unregister_script_message_handler)          \
    X(webkit_user_script_new)                                                 \
    X(webkit_user_script_new_for_world)                                       \
    X(webkit_user_script_unref)                                               \
    X(webkit_web_context_allow_tls_certificate_for_host)                      \
    X(webkit_web_context_get_type)                                            \
    X(webkit_web_context_set_cache_model)                                     \
    X(webkit_web_view_backend_new)                                            \
    X(webkit_web_view_get_settings)                                           \
    X(webkit_web_view_get_type)                                               \
    X(webkit_web_view_get_uri)                                                \
    X(webkit_web_view_load_bytes)                                             \
    X(webkit_web_view_load_html)                                              \
    X(webkit_web_view_load_request)                                           \
    X(webkit_web_view_reload)                                                 \
    X(webkit_web_view_run_javascript)                                         \
    X(webkit_web_view_run_javascript_finish)                                  \
    X(webkit_web_view_run_javascript_in_world)                                \
    X(webkit_web_view_run_javascript_in_world_finish)                         \
    X(webkit_web_view_set_background_color)                                   \
    X(webkit_web_view_stop_loading)                                           \
    X(webkit_website_data_manager_new_ephemeral)                              \
    X(webkit_website_data_manager_set_network_proxy_settings)                 \
    X(wl_shm_buffer_begin_access)                                             \
    X(wl_shm_buffer_end_access)                                               \
    X(wl_shm_buffer_get_data)                                                 \
    X(wl_shm_buffer_get_format)                                               \
    X(wl_shm_buffer_get_height)                                               \
    X(wl_shm_buffer_get_stride)                                               \
    X(wl_shm_buffer_get_width)                                                \
    X(wpe_fdo_initialize_shm)                                                 \
    X(wpe_fdo_shm_exported_buffer_get_shm_buffer)                             \
    X(wpe_loader_init)                                                        \
    X(wpe_view_backend_dispatch_set_device_scale_factor)                      \
    X(wpe_view_backend_dispatch_set_size)                                     \
    X(wpe_view_backend_dispatch_touch_event)                                  \
    X(wpe_view_backend_exportable_fdo_create)                                 \
    X(wpe_view_backend_exportable_fdo_destroy)                                \
    X(wpe_view_backend_exportable_fdo_dispatch_frame_complete)                \
    X(wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer)   \
    X(wpe_view_backend_exportable_fdo_get_view_backend)

#define KL_WEB_ENGINE_POINTER(name) decltype(&::name) name = nullptr;
KL_WEB_ENGINE_FUNCTIONS(KL_WEB_ENGINE_POINTER)
#undef KL_WEB_ENGINE_POINTER

// The engine's library and its off-screen output's; the functions are looked
// up in each and in what they load.
constexpr const char* kEngineLibraries[] = {"libWPEWebKit-1.1.so.0", "libWPEBackend-fdo-1.0.so.1"};

// Loads the engine once; false (with a message) when a library or function is missing.
bool engineLoaded() {
    static const bool loaded = [] {
        void* handles[std::size(kEngineLibraries)] = {};
        for (size_t i = 0; i < std::size(kEngineLibraries); ++i) {
            handles[i] = ::dlopen(kEngineLibraries[i], RTLD_NOW | RTLD_LOCAL);
            if (!handles[i]) {
                const char* why = ::dlerror();
                logf("WebView: cannot load the web engine: %s", why ? why : kEngineLibraries[i]);
                return false;
            }
        }
        auto find = [&](const char* name) -> void* {
            for (void* h : handles)
                if (void* f = ::dlsym(h, name)) return f;
            logf("WebView: the web engine has no %s", name);
            return nullptr;
        };
        bool all = true;
#define KL_WEB_ENGINE_LOOKUP(name) all = (name = reinterpret_cast<decltype(name)>(find(#name))) && all;
        KL_WEB_ENGINE_FUNCTIONS(KL_WEB_ENGINE_LOOKUP)
#undef KL_WEB_ENGINE_LOOKUP
        return all;
    }();
    return loaded;
}

// Whether the engine's media framework has the elements that pages with
// sound or video need (playing them without those ends the page's process).
// The page's process reads the same plugin folders as this one. Said once
// when they are missing.
bool mediaPlayable() {
    static const bool playable = [] {
        using InitCheck = gboolean (*)(int*, char***, GError**);
        using FindFactory = void* (*)(const char*);
        using Unref = void (*)(void*);
        if (!linkMediaPlugins()) return false;  // before the framework first reads its plugins; said why
        void* media = ::dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
        auto init = media ? reinterpret_cast<InitCheck>(::dlsym(media, "gst_init_check")) : nullptr;
        auto find = media ? reinterpret_cast<FindFactory>(::dlsym(media, "gst_element_factory_find")) : nullptr;
        auto unref = media ? reinterpret_cast<Unref>(::dlsym(media, "gst_object_unref")) : nullptr;
        std::string missing;
        if (!init || !find || !unref || !init(nullptr, nullptr, nullptr)) {
            missing = "the media framework itself";
        } else {
            for (const char* element : {"playbin", "decodebin", "typefind", "queue", "appsrc", "appsink",
                                        "autoaudiosink", "audioconvert", "audioresample", "volume", "videoconvert"}) {
                if (void* factory = find(element))
                    unref(factory);
                else
                    missing += (missing.empty() ? "" : ", ") + std::string(element);
            }
        }
        if (missing.empty()) return true;
        logf("WebView: pages play no sound or video: the web engine's media elements are missing (%s)",
             missing.c_str());
        return false;
    }();
    return playable;
}

// Sound and video load by the engine's own loader alone: http and https (which
// go through the gate), blob and data. The media framework's other sources
// (files, devices, streaming and socket protocols) would reach out from the
// page's process, around the gate; the engine refuses them before its player
// starts. Its rule language has no alternation: one exception a scheme.
constexpr const char* kMediaRules = R"([
{"trigger": {"url-filter": ".*", "resource-type": ["media"]}, "action": {"type": "block"}},
{"trigger": {"url-filter": "^https?:", "resource-type": ["media"]}, "action": {"type": "ignore-previous-rules"}},
{"trigger": {"url-filter": "^blob:", "resource-type": ["media"]}, "action": {"type": "ignore-previous-rules"}},
{"trigger": {"url-filter": "^data:", "resource-type": ["media"]}, "action": {"type": "ignore-previous-rules"}}
])";

// Runs the default main context (the engine's events) until `done`, at most
// `seconds`; false when the time ran out.
bool iterateUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Wakes the wait below now and then to look at the clock.
    const guint ticker = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool finished = done();
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        finished = done();
    }
    g_source_remove(ticker);
    return finished;
}

// The engine compiles content rules through files in GLib's temporary folder
// and retries a write that fails without end: a compile starts only where
// both that folder and the store's have this much room.
constexpr unsigned long long kRulesCompileRoom = 1 << 20;
// How long the main thread waits for the engine to load or compile the rules.
constexpr double kRulesWaitSeconds = 5;

// Why a compile could not write into `folder`; empty when it could.
std::string compileRoomProblem(const std::string& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return folder + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return folder + " cannot be written: " + std::strerror(errno);
    struct statvfs fs;
    if (::statvfs(folder.c_str(), &fs) != 0) return folder + ": " + std::strerror(errno);
    if (static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < kRulesCompileRoom)
        return folder + " has less than 1 MiB free";
    return {};
}

// A load or compile of content rules, shared with the engine's callback,
// which may come after the wait for it gave up.
struct RulesResult {
    bool done = false;
    WebKitUserContentFilter* filter = nullptr;
    std::string error;
};
using PendingRules = std::shared_ptr<RulesResult>;

void rulesArrived(GObject* from, GAsyncResult* result, gpointer data, bool compiled) {
    std::unique_ptr<PendingRules> holder(static_cast<PendingRules*>(data));
    auto* store = reinterpret_cast<WebKitUserContentFilterStore*>(from);
    GError* error = nullptr;
    (*holder)->filter = compiled ? webkit_user_content_filter_store_save_finish(store, result, &error)
                                 : webkit_user_content_filter_store_load_finish(store, result, &error);
    if (error) {
        (*holder)->error = error->message;
        g_error_free(error);
    }
    (*holder)->done = true;
}

WebKitUserContentFilter* awaitRules(const PendingRules& pending) {
    iterateUntil([&] { return pending->done; }, kRulesWaitSeconds);
    return pending->done ? pending->filter : nullptr;
}

// The rules above, compiled once into the caches folder under a name made
// from them and loaded from there by later runs; nullptr (said once) when
// they can be neither loaded nor compiled: pages then play no sound or video.
WebKitUserContentFilter* mediaRules() {
    static WebKitUserContentFilter* const rules = [] {
        const std::string folder = pf::path::appendingPathComponent(cachesDirectory(), "WebRules");
        ::mkdir(folder.c_str(), 0700);
        const std::string name = "media-" + crypto::hex(crypto::sha256(kMediaRules)).substr(0, 16);
        WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());

        auto loaded = std::make_shared<RulesResult>();
        webkit_user_content_filter_store_load(
            store, name.c_str(), nullptr,
            [](GObject* from, GAsyncResult* result, gpointer data) { rulesArrived(from, result, data, false); },
            new PendingRules(loaded));
        WebKitUserContentFilter* filter = awaitRules(loaded);
        if (!filter) {
            std::string problem = compileRoomProblem(g_get_tmp_dir());
            if (problem.empty()) problem = compileRoomProblem(folder);
            if (!problem.empty()) {
                logf("WebView: pages play no sound or video: the engine cannot compile its media rules (%s)",
                     problem.c_str());
            } else {
                auto compiled = std::make_shared<RulesResult>();
                GBytes* source = g_bytes_new(kMediaRules, std::strlen(kMediaRules));
                webkit_user_content_filter_store_save(
                    store, name.c_str(), source, nullptr,
                    [](GObject* from, GAsyncResult* result, gpointer data) { rulesArrived(from, result, data, true); },
                    new PendingRules(compiled));
                g_bytes_unref(source);
                filter = awaitRules(compiled);
                if (!filter)
                    logf("WebView: pages play no sound or video: the engine cannot compile its media rules (%s)",
                         compiled->done ? compiled->error.c_str() : "it took too long");
            }
        }
        g_object_unref(store);
        return filter;
    }();
    return rules;
}

// Where the engine's connections go when the gate below cannot listen: no
// unprivileged program can listen below port 1024, so every one fails.
constexpr const char* kNowhereProxy = "http://127.0.0.1:1";

// The document of a page loaded from text or bytes without a base.
constexpr const char* kBlankURL = "about:blank";

// How often the engine measures a page's process against the memory limit.
constexpr double kMemoryPollSeconds = 0.5;

// Reports the fields of a form being submitted with POST, encoded as its
// body, before the submission is decided on (the engine's navigation request
// does not carry the body).
constexpr const char* kFormBodyHandler = "formBody";
constexpr const char* kFormBodyScript = R"(document.addEventListener('submit', function (e) {
  var f = e.target, p = new URLSearchParams();
  if (!(f instanceof HTMLFormElement)) return;
  if ((f.method || '').toLowerCase() === 'post') {
    new FormData(f).forEach(function (v, k) { if (typeof v === 'string') p.append(k, v); });
    var s = e.submitter;
    if (s && s.name) p.append(s.name, s.value || '');
  }
  window.webkit.messageHandlers.formBody.postMessage(p.toString());
}, true);)";

// A script world of the view's own in each page's document, out of the
// page's scripts' reach, and the name its messages come under. It tells
// when the document has loaded: one stopped while it loaded (a navigation
// its script started stops it) has not, though its load finishes.
constexpr const char* kViewWorld = "view";
constexpr const char* kViewHandler = "view";
constexpr const char* kLoadedScript = R"(window.addEventListener('load', function () {
  window.webkit.messageHandlers.view.postMessage('loaded');
});)";

// Tells whether the document shows anything (a text, or an element with an
// area), as "shows <check> 1" or "... 0"; from a task of its own, so after
// those the page queued before (a navigation its script asked for included).
std::string showsScript(uint64_t check) {
    return R"(setTimeout(function () {
  var b = document.body, shows = !!b && b.innerText.trim() !== '';
  for (var all = b ? b.getElementsByTagName('*') : [], i = 0; !shows && i < all.length; ++i) {
    var r = all[i].getBoundingClientRect();
    shows = r.width > 0 && r.height > 0;
  }
  window.webkit.messageHandlers.view.postMessage('shows )" +
           std::to_string(check) + R"( ' + (shows ? 1 : 0));
}, 0);)";
}

// A text as a script's string literal.
std::string scriptString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Answers "1" when the document shows a close link (see
// WebView::watchCloseLinks) to one of `addresses`, else "0".
std::string closeLinkScript(const std::vector<std::string>& addresses) {
    std::string list;
    for (const std::string& a : addresses) list += (list.empty() ? "" : ",") + scriptString(a);
    return R"((function (addresses) {
  var w = window.innerWidth, h = window.innerHeight, least = )" +
           std::to_string(WebView::kCloseLinkSize) + R"(;
  function closes(href) {
    for (var i = 0; i < addresses.length; ++i) {
      var a = addresses[i];
      if (href === a || (href.lastIndexOf(a, 0) === 0 && '?/#'.indexOf(href.charAt(a.length)) >= 0)) return true;
    }
    return false;
  }
  function seen(e) {
    for (var o = 1; e && e.nodeType === 1; e = e.parentElement)
      if ((o *= parseFloat(getComputedStyle(e).opacity)) < 0.1) return false;
    return true;
  }
  for (var all = document.getElementsByTagName('a'), i = 0; i < all.length; ++i) {
    var link = all[i], href = typeof link.href === 'string' ? link.href : link.getAttribute('href') || '';
    if (!closes(href.toLowerCase())) continue;
    for (var rects = link.getClientRects(), j = 0; j < rects.length; ++j) {
      var r = rects[j], x0 = Math.max(r.left, 0), y0 = Math.max(r.top, 0);
      var x1 = Math.min(r.right, w), y1 = Math.min(r.bottom, h);
      if (x1 - x0 < least || y1 - y0 < least) continue;
      var hit = document.elementFromPoint((x0 + x1) / 2, (y0 + y1) / 2);
      if (hit && (hit === link || link.contains(hit)) && seen(link)) return '1';
    }
  }
  return '0';
})([)" + list + "]);";
}

// The schemes pages load besides those of the network (see WebView.h).
bool localScheme(const std::string& scheme) {
    return scheme == "about" || scheme == "data" || scheme == "blob" || scheme == "file";
}

// Whether a page may reach `uri`, read as `url` (nullptr: unreadable). A
// data: document reaches nothing, however it is written (with quotes or
// spaces, which this system's URLs do not take; the engine writes the
// scheme in lower case).
bool reachable(std::string_view uri, const URL* url);

// The scheme, host and port a URL reaches over the network, ws and wss as
// the http and https they start as; false for other schemes.
struct Origin {
    std::string scheme, host;
    int port = -1;
    bool operator==(const Origin&) const = default;
};

bool networkOrigin(const URL* url, Origin& origin) {
    const std::string& s = url->scheme();
    if (s == "http" || s == "ws")
        origin.scheme = "http";
    else if (s == "https" || s == "wss")
        origin.scheme = "https";
    else
        return false;
    origin.host = url->host();
    std::transform(origin.host.begin(), origin.host.end(), origin.host.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    origin.port = url->port() >= 0 ? url->port() : origin.scheme == "https" ? 443 : 80;
    return true;
}

struct Shared {
    WebKitWebContext* context = nullptr;
    WebKitWebsiteDataManager* data = nullptr;  // the context's
    std::string reachedBase;                   // the services' base the gate follows
    std::string trustedWith;                   // the authorities (--services-ca) pages of it trust
    TlsEnding::Limits limits;                  // of the gate's connections to it, under those
    bool proxySet = false;
    bool reached = false;  // the base names a network origin
    Origin origin;         // that origin
    // The services' TLS, ended at the gate under authorities of our own.
    std::shared_ptr<const TlsEnding> ending;
    std::set<std::string> allowed;  // certificates the engine was told to accept
    WebView::ScriptAlertHandler alertHandler;
    std::set<WebView*> views;  // those with the engine's view
};

Shared& shared() {
    static Shared s;
    return s;
}

// The GL library's disk cache of compiled shaders runs a thread at the lowest
// priority, and the last thread of a process to end, the one that tears its
// memory down, is often that one: on cores that other work keeps busy it gets
// a few thousandths of one, and an engine's process killed, or ending, takes
// seconds to go. The engine's processes, which take this one's environment,
// run without it; the game keeps its own. A variable replaced is safe to read
// from other threads, one added may move the environment under them: it is
// made as the program loads (gSetAtLoad) and turned on before the engine starts.
constexpr const char* kShaderCacheOff = "MESA_SHADER_CACHE_DISABLE";

WebKitWebContext* webContext() {
    Shared& s = shared();
    if (s.context) return s.context;
    ::setenv(kShaderCacheOff, "true", 1);
    wpe_loader_init("libWPEBackend-fdo-1.0.so.1");
    if (!wpe_fdo_initialize_shm()) logf("WebView: the web engine's off-screen output could not start");
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    s.data = data;
    // A page's process that passes the memory limit is ended by the engine,
    // and its page fails (see WebView.h). Past half of it the engine starts
    // freeing its caches, past three quarters all it can.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, WebView::kPageMemoryLimitMB);
    // (strict first: each must stay above the conservative threshold)
    webkit_memory_pressure_settings_set_strict_threshold(memory, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
    s.context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);
    webkit_web_context_set_cache_model(s.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return s.context;
}

// Every connection of the engine goes through the gate, which lets through
// those to the services' origin alone (none when no services are set, or
// when their TLS cannot be ended as their authorities ask).
ReachProxy& gate() {
    static ReachProxy g;
    return g;
}

// The limits of the gate's TLS to the services: those of the game's clients,
// within what the connections' cap allows.
TlsEnding::Limits endingLimits() {
    TlsEnding::Limits limits;
    if (const double cap = URLConnection::maximumTimeout(); cap > 0) {
        limits.total = std::min(limits.total, std::chrono::milliseconds(std::max(1L, long(cap * 1000))));
        limits.connect = std::min(limits.connect, limits.total);
    }
    return limits;
}

// The gate's ending of TLS to the services' origin at `where` under
// `authorities`, with the engine told to accept its certificate for the
// host; nullptr (said) when none can be had: nothing then reaches the origin.
std::shared_ptr<const TlsEnding> endTls(const std::string& where, const std::string& authorities,
                                        const TlsEnding::Limits& limits) {
    Shared& s = shared();
    if (!TlsEnding::ready()) return nullptr;
    std::string error;
    std::shared_ptr<const TlsEnding> ending =
        TlsEnding::make(s.origin.host, authorities, limits, s.ending.get(), &error);
    if (ending && !s.allowed.contains(ending->certificate())) {
        GError* failure = nullptr;
        GTlsCertificate* certificate = g_tls_certificate_new_from_pem(ending->certificate().c_str(), -1, &failure);
        if (certificate) {
            // The host as the engine names it: an IPv6 address in its brackets.
            webkit_web_context_allow_tls_certificate_for_host(s.context, certificate, s.origin.host.c_str());
            g_object_unref(certificate);
            s.allowed.insert(ending->certificate());
        } else {
            error = std::string("the engine cannot take the gate's certificate: ") +
                    (failure ? failure->message : "unknown error");
            ending = nullptr;
        }
        if (failure) g_error_free(failure);
    }
    if (!ending) {
        logf("WebView: pages of %s will not load: %s", where.c_str(), error.c_str());
        return nullptr;
    }
    return ending;
}

// The gate and the services' TLS follow the base, the authorities and the
// limits whenever they differ from those applied.
void applyReach() {
    Shared& s = shared();
    const std::string base = ServiceDirectory::shared().servicesBase();
    const std::string authorities = URLConnection::defaultCAFile();
    const TlsEnding::Limits limits = endingLimits();
    if (!s.proxySet || base != s.reachedBase || authorities != s.trustedWith || !(limits == s.limits)) {
        AutoreleasePool pool;
        URL* url = URL::URLWithString(base);
        Origin origin;
        s.reached = url && networkOrigin(url, origin);
        s.origin = s.reached ? origin : Origin{};
        const bool said = base == s.reachedBase && authorities == s.trustedWith;
        s.reachedBase = base;
        s.trustedWith = authorities;
        s.limits = limits;
        const bool ended = s.reached && origin.scheme == "https" && !authorities.empty();
        const std::string where = s.reached ? loggableURL(url->absoluteString()) : std::string();
        s.ending = ended ? endTls(where, authorities, limits) : nullptr;
        if (s.reached && (!ended || s.ending))
            gate().setOrigin(origin.scheme == "https", origin.host, origin.port, s.ending);
        else
            gate().setOrigin(false, "", -1);
        if (s.ending && !said)
            logf("WebView: pages of %s reach it over TLS the game ends itself, trusting only the authorities of %s",
                 where.c_str(), authorities.c_str());
    }
    if (!s.proxySet) {
        const std::string through = gate().address().empty() ? kNowhereProxy : gate().address();
        WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(through.c_str(), nullptr);
        webkit_website_data_manager_set_network_proxy_settings(s.data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
        s.proxySet = true;
    }
}

// The engine's navigation types are ours, in the same order.
static_assert(int(WebViewNavigationType::LinkClicked) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED);
static_assert(int(WebViewNavigationType::FormSubmitted) == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED);
static_assert(int(WebViewNavigationType::BackForward) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD);
static_assert(int(WebViewNavigationType::Reload) == WEBKIT_NAVIGATION_TYPE_RELOAD);
static_assert(int(WebViewNavigationType::FormResubmitted) == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED);
static_assert(int(WebViewNavigationType::Other) == WEBKIT_NAVIGATION_TYPE_OTHER);

long urlErrorCode(const GError* error) {
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
            case WEBKIT_NETWORK_ERROR_CANCELLED: return URLErrorCancelled;
            case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL: return URLErrorUnsupportedURL;
            case WEBKIT_NETWORK_ERROR_TRANSPORT: return URLErrorCannotConnectToHost;
            default: return URLErrorUnknown;
        }
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CANCELLED: return URLErrorCancelled;
            case G_IO_ERROR_TIMED_OUT: return URLErrorTimedOut;
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_PROXY_FAILED:
            case G_IO_ERROR_PROXY_NOT_ALLOWED: return URLErrorCannotConnectToHost;  // refused by the gate
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE: return URLErrorNotConnectedToInternet;
            case G_IO_ERROR_CONNECTION_CLOSED: return URLErrorNetworkConnectionLost;
            default: return URLErrorUnknown;
        }
    }
    if (error->domain == G_RESOLVER_ERROR) return URLErrorCannotFindHost;
    if (error->domain == G_TLS_ERROR) return URLErrorServerCertificateUntrusted;
    return URLErrorUnknown;
}

// How long a finish held waits for the page's answer before it asks again.
constexpr double kShowsAskAgainSeconds = 0.5;

// How long closeAll waits for the engine's processes to end, then for those it
// kills after that to be gone.
constexpr double kEngineEndSeconds = 3;
constexpr double kEngineKillSeconds = 5;
// waitid's id type for a pidfd (P_PIDFD; older headers lack it).
constexpr int kIdPidfd = 3;

// A process the engine started from this one (it names them WPE...) that has
// not ended yet; `fd` (a pidfd) is readable once it ends.
struct EngineProcess {
    int fd;
    int pid;
    std::string name;
};

std::vector<EngineProcess> engineProcesses() {
    std::vector<EngineProcess> found;
    const std::string self = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        std::string stat;
        std::getline(std::ifstream("/proc/" + pid + "/stat"), stat);
        const size_t close = stat.rfind(')'), open = stat.find('(');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state, parent;
        rest >> state >> parent;
        std::string name = stat.substr(open + 1, close - open - 1);
        if (parent != self || state == "Z" || !name.starts_with("WPE")) continue;
        const int fd = int(::syscall(SYS_pidfd_open, std::stoi(pid), 0));
        if (fd >= 0) found.push_back({fd, std::stoi(pid), std::move(name)});
    }
    ::closedir(proc);
    return found;
}

// The cores this process may run on as it starts, before a library binds a
// thread of it to fewer: the GL library's probe of the cores may leave the
// main thread on one, and with it the engine's processes it starts.
const cpu_set_t& startCores() {
    static const cpu_set_t cores = [] {
        cpu_set_t set;
        if (::sched_getaffinity(0, sizeof set, &set) != 0) CPU_ZERO(&set);
        return set;
    }();
    return cores;
}

// Read and made as the program loads, before any thread starts: the cores,
// and the variable that turns the GL library's disk cache off (see
// kShaderCacheOff), empty where the game was given none: the library then
// keeps the cache as it has it by default.
[[maybe_unused]] const bool gSetAtLoad = [] {
    startCores();
    if (!::getenv(kShaderCacheOff)) ::setenv(kShaderCacheOff, "", 1);
    return true;
}();

// Lets each thread of process `pid` run on any of the cores the game started
// with (on more, never).
void allowStartCores(int pid) {
    if (CPU_COUNT(&startCores()) == 0) return;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir))
        if (const int tid = std::atoi(entry->d_name); tid > 0)
            ::sched_setaffinity(tid, sizeof(cpu_set_t), &startCores());
    ::closedir(dir);
}

// Runs `script` in the page, in `world` (nullptr: the page's own), without
// waiting for it; its result is dropped.
void runScript(WebKitWebView* view, const std::string& script, const char* world, GCancellable* cancellable) {
    auto done = [](GObject* source, GAsyncResult* res, gpointer inWorld) {
        GError* error = nullptr;
        WebKitJavascriptResult* js =
            inWorld ? webkit_web_view_run_javascript_in_world_finish(WEBKIT_WEB_VIEW(source), res, &error)
                    : webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (js)
            webkit_javascript_result_unref(js);
        else
            g_error_free(error);
    };
    if (world)
        webkit_web_view_run_javascript_in_world(view, script.c_str(), world, cancellable, done,
                                                const_cast<char*>(world));
    else
        webkit_web_view_run_javascript(view, script.c_str(), cancellable, done, nullptr);
}

uint32_t milliseconds() {
    using namespace std::chrono;
    return uint32_t(duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// Lives until the engine lets go of the page's output (which may be after the
// WebView is gone): `owner` is cleared when the WebView is destroyed.
struct WebView::Engine {
    WebView* owner = nullptr;
    wpe_view_backend_exportable_fdo* exportable = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    GCancellable* cancellable = nullptr;
    std::string formBody;              // of the form being submitted, until its navigation is decided
    std::string newWindowTarget;       // a link for a new window, loading here, already decided
    std::vector<std::string> refused;  // navigations refused here, whose cancellation is no failure
    bool loading = false;
    bool failed = false;
    // Where the load the application asked for last stands. Until its
    // navigation is decided and started, the engine may still report a load
    // it replaced (the blank page a closed page leaves, say); that load's
    // start and end are not told.
    enum class Asked { None, Undecided, Decided };
    Asked asked = Asked::None;
    std::string askedURL;   // as the engine writes it
    uint64_t gateMark = 0;  // the gate's failures before the load was asked for
    // The load asked for was let through and has not yet put up its document:
    // a redirect of the main frame meanwhile is still that load's.
    bool following = false;
    std::set<std::string> refusalsSaid;  // refused addresses logged since the load asked for
    std::string refusedSince;            // the last place refused since the load told of started
    // The document shown has loaded (see kLoadedScript). The finish of one
    // that has not is held until the page answers check `held` (0: none
    // held), by when a navigation that stopped it has been decided on.
    bool loaded = false;
    uint64_t held = 0, checks = 0;
    // Fingers on the page: the touch, its number and where it is (pixels).
    struct Finger {
        const Touch* touch;
        int id;
        int x, y;
    };
    std::vector<Finger> fingers;
    int nextFinger = 0;

    wpe_view_backend* backend() const { return wpe_view_backend_exportable_fdo_get_view_backend(exportable); }

    static void exportShmBuffer(void* data, wpe_fdo_shm_exported_buffer* buffer);
    static void destroyBackend(void* data);
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer data);
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data);
    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data);
    static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);
    static void formBodyReceived(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
    static void viewMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
    static WebKitWebView* createWindow(WebKitWebView*, WebKitNavigationAction* action, gpointer data);

    void fail(long code, const char* uri);
    // The application asks for a load of `uri` (as the engine writes it).
    void ask(const char* uri) {
        asked = Asked::Undecided;
        askedURL = uri;
        following = false;
        refusalsSaid.clear();
        refusedSince.clear();
        held = 0;
        gateMark = gate().failureMark();
    }
    // The application asks for a page from text or bytes, whose document is
    // `base` (nullptr: about:blank).
    void askFor(const URL* base) {
        WebKitURIRequest* request = webkit_uri_request_new(base ? base->absoluteString().c_str() : kBlankURL);
        ask(webkit_uri_request_get_uri(request));
        g_object_unref(request);
    }
    // The navigation to `uri` was allowed (or refused): whether it is the one asked for.
    bool decided(const std::string& uri, bool allowed) {
        if (asked != Asked::Undecided || uri != askedURL) return false;
        asked = allowed ? Asked::Decided : Asked::None;
        following = allowed;
        return true;
    }
    void refuse(WebKitPolicyDecision* decision, const std::string& uri) {
        refused.push_back(uri);
        if (refused.size() > 8) refused.erase(refused.begin());
        webkit_policy_decision_ignore(decision);
    }
    // Logs a place pages may not reach, once an address for each load asked
    // for (the first few addresses; the gate counts the rest).
    void sayRefused(const std::string& uri, const URL* url) {
        if (refusalsSaid.size() < ReachProxy::kLoggedPlaces && refusalsSaid.insert(uri).second) {
            const std::string scheme = url ? url->scheme() : uri.substr(0, uri.find(':'));
            Origin origin;
            const std::string why = !url || networkOrigin(url, origin) ? "only the services' origin may be reached"
                                                                       : "pages open no " + scheme + ": address";
            logLine("WebView: refused to load " + loggableURL(uri) + " (" + why + ")");
        } else {
            gate().countRefusal();
        }
    }
    // Refuses a navigation to a place pages may not reach and logs it. Only
    // the load asked for, redirects included, then fails, told once the
    // engine has dropped it: anything the page's content starts leaves the
    // page as it is, unless it cut the document short with nothing shown
    // (see finishHeld).
    void refuseUnreachable(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, bool redirect,
                           const std::string& uri, const URL* url) {
        sayRefused(uri, url);
        refusedSince = uri;
        const char* shown = webkit_web_view_get_uri(view);
        const bool own = (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && decided(uri, false)) ||
                         (following && redirect && shown && uri == shown);
        refuse(decision, uri);
        if (!own || !owner) return;
        Ref<WebView> keep(owner);
        RunLoop::main().post([keep, uri] {
            if (keep->engine_) keep->engine_->fail(URLErrorCannotConnectToHost, uri.c_str());
        });
    }
    // Holds the finish and asks the page whether its document shows anything;
    // asked again while no answer comes: a document replaced meanwhile (by a
    // javascript: address, say) drops the question with its timers.
    void askShows() {
        held = ++checks;
        runScript(view, showsScript(held), kViewWorld, cancellable);
        Weak<WebView> weak(owner);
        RunLoop::main().performAfterDelay(kShowsAskAgainSeconds, [weak, check = held] {
            if (Ref<WebView> v = weak.lock())
                if (v->engine_ && v->engine_->held == check) v->engine_->askShows();
        });
    }
    // Tells the finish held: a failure to connect to the place refused since
    // the load started when the document shows nothing (`shows` false).
    void finishHeld(bool shows) {
        held = 0;
        loading = false;
        if (failed || !owner) return;
        Ref<WebView> keep(owner);
        if (!refusedSince.empty() && !shows) {
            failed = true;
            fail(URLErrorCannotConnectToHost, refusedSince.c_str());
        } else if (owner->delegate_) {
            owner->delegate_->webViewDidFinishLoad(owner);
        }
    }
    // Lets a navigation the application and the reach allowed go on.
    void conclude(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, const std::string& uri);
};

void WebView::Engine::exportShmBuffer(void* data, wpe_fdo_shm_exported_buffer* buffer) {
    auto* e = static_cast<Engine*>(data);
    wl_shm_buffer* shm = wpe_fdo_shm_exported_buffer_get_shm_buffer(buffer);
    if (e->owner && shm) {
        const uint32_t format = wl_shm_buffer_get_format(shm);
        const int w = wl_shm_buffer_get_width(shm), h = wl_shm_buffer_get_height(shm);
        const int stride = wl_shm_buffer_get_stride(shm);
        const bool alpha = format == WL_SHM_FORMAT_ARGB8888;
        if ((alpha || format == WL_SHM_FORMAT_XRGB8888) && w > 0 && h > 0 && stride >= w * 4) {
            WebView* v = e->owner;
            v->pixels_.resize(size_t(w) * h * 4);
            wl_shm_buffer_begin_access(shm);
            const auto* src = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
            // Little-endian ARGB words: bytes B, G, R, A; already premultiplied.
            for (int y = 0; y < h; ++y) {
                const uint8_t* s = src + size_t(y) * stride;
                uint8_t* d = &v->pixels_[size_t(y) * w * 4];
                for (int x = 0; x < w; ++x, s += 4, d += 4) {
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                    d[3] = alpha ? s[3] : 255;
                }
            }
            wl_shm_buffer_end_access(shm);
            v->pageWidth_ = w;
            v->pageHeight_ = h;
            ++v->version_;
        }
    }
    wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(e->exportable, buffer);
    wpe_view_backend_exportable_fdo_dispatch_frame_complete(e->exportable);
}

void WebView::Engine::destroyBackend(void* data) {
    auto* e = static_cast<Engine*>(data);
    wpe_view_backend_exportable_fdo_destroy(e->exportable);
    delete e;
}

void WebView::Engine::fail(long code, const char* uri) {
    if (!owner || !owner->delegate_) return;
    Ref<WebView> keep(owner);
    owner->delegate_->webViewDidFailLoadWithError(owner, urlError(code, URL::URLWithString(uri ? uri : "")));
}

gboolean WebView::Engine::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer data) {
    auto* e = static_cast<Engine*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE || !e->owner) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* source = webkit_navigation_action_get_request(action);
    const std::string uri = webkit_uri_request_get_uri(source);
    const auto navType = static_cast<WebViewNavigationType>(webkit_navigation_action_get_navigation_type(action));
    std::string body = std::move(e->formBody);
    e->formBody.clear();

    URL* url = URL::URLWithString(uri);
    const bool decided = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !e->newWindowTarget.empty() &&
                         e->newWindowTarget == uri;
    e->newWindowTarget.clear();
    if (!decided && e->owner->delegate_) {
        URLRequest* request = nullptr;
        if (url) {
            request = URLRequest::requestWithURL(url);
            if (const char* method = webkit_uri_request_get_http_method(source)) request->setHTTPMethod(method);
            if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(source)) {
                SoupMessageHeadersIter it;
                soup_message_headers_iter_init(&it, headers);
                const char *name, *value;
                while (soup_message_headers_iter_next(&it, &name, &value))
                    request->addValueForHTTPHeaderField(value, name);
            }
            const bool form =
                navType == WebViewNavigationType::FormSubmitted || navType == WebViewNavigationType::FormResubmitted;
            if (form && request->HTTPMethod() == "POST")
                request->setHTTPBody(make<Data>(body.data(), body.size()).get());
        }
        Ref<WebView> keep(e->owner);
        if (!e->owner->delegate_->webViewShouldStartLoadWithRequest(e->owner, request, navType) || !e->owner) {
            e->decided(uri, false);
            e->refuse(decision, uri);
            return TRUE;
        }
    }
    if (!reachable(uri, url)) {
        e->refuseUnreachable(decision, type, webkit_navigation_action_is_redirect(action), uri, url);
        return TRUE;
    }
    e->conclude(decision, type, uri);
    return TRUE;
}

void WebView::Engine::conclude(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, const std::string& uri) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // No second window: the page opens here.
        webkit_policy_decision_ignore(decision);
        newWindowTarget = uri;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        webkit_web_view_load_request(view, webkit_navigation_action_get_request(action));
        return;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) decided(uri, true);
    webkit_policy_decision_use(decision);
}

void WebView::Engine::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* e = static_cast<Engine*>(data);
    if (!e->owner) return;
    if (event == WEBKIT_LOAD_COMMITTED) e->loaded = false;
    if (event == WEBKIT_LOAD_STARTED && e->asked == Asked::Decided) e->asked = Asked::None;
    if (e->asked != Asked::None) return;  // a load replaced by the one asked for
    if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) e->following = false;
    Ref<WebView> keep(e->owner);
    if (event == WEBKIT_LOAD_STARTED) {
        // The page a stopped document started went on: that one finished as it was.
        if (e->held) e->finishHeld(true);
        if (!e->owner) return;
        e->refusedSince.clear();
        e->loading = true;
        e->failed = false;
        if (e->owner->delegate_) e->owner->delegate_->webViewDidStartLoad(e->owner);
    } else if (event == WEBKIT_LOAD_FINISHED) {
        if (!e->loaded && !e->failed) {
            e->askShows();
            return;
        }
        e->loading = false;
        if (!e->failed && e->owner->delegate_) e->owner->delegate_->webViewDidFinishLoad(e->owner);
    }
}

gboolean WebView::Engine::loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* e = static_cast<Engine*>(data);
    e->failed = true;
    if (e->asked == Asked::None) e->following = false;
    // A navigation refused here ends as interrupted or cancelled: no failure.
    auto it = std::find(e->refused.begin(), e->refused.end(), uri ? uri : "");
    if (it != e->refused.end()) {
        e->refused.erase(it);
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return TRUE;
    }
    long code = urlErrorCode(error);
    // A connection the gate ended failed on its way to the services: the
    // load fails for what ended it (a certificate the authorities did not
    // sign, a time-out, ...), whatever the engine made of the refused
    // handshake (a TLS error, or its connection made ahead of the load as
    // cancelled). A load the application cancelled stays cancelled.
    Origin origin;
    URL* url = shared().ending ? URL::URLWithString(uri ? uri : "") : nullptr;
    if (url && networkOrigin(url, origin) && origin == shared().origin &&
        !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        if (const long failure = gate().failureSince(e->gateMark)) code = failure;
    if (!g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        e->fail(code, uri);
    return TRUE;  // no error page: the view keeps what it showed
}

gboolean WebView::Engine::scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* e = static_cast<Engine*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
    if (e->owner && shared().alertHandler) {
        Ref<WebView> keep(e->owner);
        shared().alertHandler(e->owner, webkit_script_dialog_get_message(dialog));
    }
    return TRUE;
}

void WebView::Engine::processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* e = static_cast<Engine*>(data);
    if (!e->owner) return;
    logf("WebView: the page's process ended (%s)",
         reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it passed the memory limit" : "it crashed");
    e->loading = false;
    e->failed = true;
    e->held = 0;
    // Told on the run loop's next turn, not inside a wait for the page's script.
    Ref<WebView> keep(e->owner);
    RunLoop::main().post([keep] {
        if (!keep->engine_ || !keep->delegate_) return;
        Dictionary* info = Dictionary::create();
        info->setObject(String::create("The page's process ended."), "NSLocalizedDescriptionKey");
        keep->delegate_->webViewDidFailLoadWithError(
            keep.get(), Error::errorWithDomain(kURLErrorDomain, kWebViewErrorPageEnded, info));
    });
}

void WebView::Engine::formBodyReceived(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* e = static_cast<Engine*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    e->formBody = text;
    g_free(text);
}

void WebView::Engine::viewMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* e = static_cast<Engine*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!e->owner || !jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    const std::string message = text ? text : "";
    g_free(text);
    if (message == "loaded") {
        e->loaded = true;
        return;
    }
    uint64_t check = 0;
    int shows = 0;
    if (std::sscanf(message.c_str(), "shows %" SCNu64 " %d", &check, &shows) != 2 || check != e->held) return;
    // Told on the run loop's next turn, not inside a wait for the page's script.
    Ref<WebView> keep(e->owner);
    RunLoop::main().post([keep, check, shows] {
        if (keep->engine_ && keep->engine_->held == check) keep->engine_->finishHeld(shows != 0);
    });
}

WebKitWebView* WebView::Engine::createWindow(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* e = static_cast<Engine*>(data);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (e->owner && uri) {
        URL* url = URL::URLWithString(uri);
        if (!reachable(uri, url)) e->sayRefused(uri, url);
    }
    return nullptr;  // no second window
}

WebView::WebView(const CGRect& frame) : View(frame) {
    if (!engineLoaded()) {
        // Without the engine the view stays blank: it shows white and loads nothing.
        engine_ = nullptr;
        opaque_ = true;
        return;
    }
    WebKitWebContext* context = webContext();
    applyReach();
    engine_ = new Engine;
    engine_->owner = this;
    static const wpe_view_backend_exportable_fdo_client client = {nullptr, nullptr, &Engine::exportShmBuffer, nullptr,
                                                                  nullptr};
    const CGSize size = frame.size;
    engine_->exportable = wpe_view_backend_exportable_fdo_create(&client, engine_, uint32_t(std::max(1.0f, size.width)),
                                                                 uint32_t(std::max(1.0f, size.height)));
    WebKitWebViewBackend* backend = webkit_web_view_backend_new(engine_->backend(), &Engine::destroyBackend, engine_);

    engine_->content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(kFormBodyScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(engine_->content, script);
    webkit_user_script_unref(script);
    g_signal_connect(engine_->content, "script-message-received::formBody", G_CALLBACK(&Engine::formBodyReceived),
                     engine_);
    webkit_user_content_manager_register_script_message_handler(engine_->content, kFormBodyHandler);
    script =
        webkit_user_script_new_for_world(kLoadedScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kViewWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(engine_->content, script);
    webkit_user_script_unref(script);
    g_signal_connect(engine_->content, (std::string("script-message-received::") + kViewHandler).c_str(),
                     G_CALLBACK(&Engine::viewMessage), engine_);
    webkit_user_content_manager_register_script_message_handler_in_world(engine_->content, kViewHandler, kViewWorld);
    WebKitUserContentFilter* media = mediaPlayable() ? mediaRules() : nullptr;
    if (media) webkit_user_content_manager_add_filter(engine_->content, media);

    engine_->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "backend", backend, "web-context", context,
                                                 "user-content-manager", engine_->content, nullptr));
    if (!media) {
        WebKitSettings* settings = webkit_web_view_get_settings(engine_->view);
        webkit_settings_set_enable_media(settings, FALSE);
        webkit_settings_set_enable_webaudio(settings, FALSE);
    }
    engine_->cancellable = g_cancellable_new();
    g_signal_connect(engine_->view, "decide-policy", G_CALLBACK(&Engine::decidePolicy), engine_);
    g_signal_connect(engine_->view, "load-changed", G_CALLBACK(&Engine::loadChanged), engine_);
    g_signal_connect(engine_->view, "load-failed", G_CALLBACK(&Engine::loadFailed), engine_);
    g_signal_connect(engine_->view, "script-dialog", G_CALLBACK(&Engine::scriptDialog), engine_);
    g_signal_connect(engine_->view, "web-process-terminated", G_CALLBACK(&Engine::processTerminated), engine_);
    g_signal_connect(engine_->view, "create", G_CALLBACK(&Engine::createWindow), engine_);
    // Known to the engine only once the page's view is attached to the output.
    wpe_view_backend_dispatch_set_device_scale_factor(engine_->backend(), Screen::main().scale());
    setOpaque(true);
    observer_ = RunLoop::main().addObserver([] { WebView::pumpEvents(); });
    shared().views.insert(this);
}

WebView::~WebView() { closeEngine(); }

void WebView::closeEngine() {
    if (!engine_) return;
    shared().views.erase(this);
    RunLoop::main().removeObserver(observer_);
    if (closeLinkTimer_) closeLinkTimer_->invalidate();
    closeLinkTimer_ = nullptr;
    closeLinkAsked_ = 0;
    showsCloseLink_ = false;
    Engine* e = engine_;
    engine_ = nullptr;
    e->owner = nullptr;
    g_cancellable_cancel(e->cancellable);
    g_object_unref(e->cancellable);
    g_signal_handlers_disconnect_by_data(e->content, e);
    g_signal_handlers_disconnect_by_data(e->view, e);
    webkit_user_content_manager_unregister_script_message_handler(e->content, kFormBodyHandler);
    webkit_user_content_manager_unregister_script_message_handler_in_world(e->content, kViewHandler, kViewWorld);
    g_object_unref(e->content);
    g_object_unref(e->view);  // the engine frees `e` once it lets go of the output
}

void WebView::loadRequest(URLRequest* request) {
    if (!request || !request->url() || !engine_) return;
    applyReach();
    WebKitURIRequest* r = webkit_uri_request_new(request->url()->absoluteString().c_str());
    engine_->ask(webkit_uri_request_get_uri(r));
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(r))
        for (const auto& [name, value] : request->headerFields().fields())
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
    webkit_web_view_load_request(engine_->view, r);
    g_object_unref(r);
}

void WebView::loadHTMLString(const std::string& html, URL* baseURL) {
    if (!engine_) return;
    applyReach();
    engine_->askFor(baseURL);
    webkit_web_view_load_html(engine_->view, html.c_str(), baseURL ? baseURL->absoluteString().c_str() : nullptr);
}

void WebView::loadData(Data* data, const std::string& MIMEType, const std::string& textEncodingName, URL* baseURL) {
    if (!engine_) return;
    applyReach();
    engine_->askFor(baseURL);
    GBytes* bytes = g_bytes_new(data ? data->bytes() : nullptr, data ? data->length() : 0);
    webkit_web_view_load_bytes(engine_->view, bytes, MIMEType.empty() ? nullptr : MIMEType.c_str(),
                               textEncodingName.empty() ? nullptr : textEncodingName.c_str(),
                               baseURL ? baseURL->absoluteString().c_str() : nullptr);
    g_bytes_unref(bytes);
}

void WebView::stopLoading() {
    if (!engine_) return;
    // What the engine reports from here on is of the page shown.
    engine_->asked = Engine::Asked::None;
    webkit_web_view_stop_loading(engine_->view);
}

void WebView::reload() {
    if (engine_) webkit_web_view_reload(engine_->view);
}

bool WebView::isLoading() const { return engine_ && engine_->loading; }

namespace {
bool reachable(std::string_view uri, const URL* url) { return url ? WebView::mayReach(url) : uri.starts_with("data:"); }
}  // namespace

bool WebView::mayReach(const URL* url) {
    if (!url) return false;
    Origin origin;
    if (!networkOrigin(url, origin)) return localScheme(url->scheme());
    Origin services;
    AutoreleasePool pool;
    URL* base = URL::URLWithString(ServiceDirectory::shared().servicesBase());
    return base && networkOrigin(base, services) && origin == services;
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script, double timeout) {
    if (!engine_) return {};
    struct Result {
        bool done = false;
        std::string text;
    };
    // Shared with the callback, which may come after this call has given up.
    auto result = std::make_shared<Result>();
    webkit_web_view_run_javascript(
        engine_->view, script.c_str(), engine_->cancellable,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<std::shared_ptr<Result>> holder(static_cast<std::shared_ptr<Result>*>(data));
            GError* error = nullptr;
            WebKitJavascriptResult* js = webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
            if (js) {
                JSCValue* value = webkit_javascript_result_get_js_value(js);
                if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                    char* text = jsc_value_to_string(value);
                    (*holder)->text = text ? text : "";
                    g_free(text);
                }
                webkit_javascript_result_unref(js);
            } else {
                g_error_free(error);
            }
            (*holder)->done = true;
        },
        new std::shared_ptr<Result>(result));
    Ref<WebView> keep(this);
    return iterateUntil([&] { return result->done; }, timeout) ? result->text : std::string();
}

void WebView::evaluateJavaScript(const std::string& script) {
    if (engine_) runScript(engine_->view, script, nullptr, engine_->cancellable);
}

void WebView::watchCloseLinks(std::vector<std::string> addresses) {
    closeLinks_ = std::move(addresses);
    for (std::string& a : closeLinks_)
        std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (closeLinkTimer_) closeLinkTimer_->invalidate();
    closeLinkTimer_ = nullptr;
    closeLinkAsked_ = 0;
    if (closeLinks_.empty() || !engine_) {
        setShowsCloseLink(false);
        return;
    }
    // The view is released before the loop: the timer goes with it (closeEngine).
    closeLinkTimer_ =
        RunLoop::main().scheduleTimer(kCloseLinkCheckSeconds, true, [this](Timer*) { checkCloseLink(); });
}

namespace {
double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void WebView::checkCloseLink() {
    if (!engine_) return;
    if (!window()) {  // asked only while on screen
        closeLinkAsked_ = 0;
        setShowsCloseLink(false);
        return;
    }
    // Measured in real time: how long the page's process takes, whatever the
    // run loop's clock.
    if (closeLinkAsked_) {
        if (secondsNow() - closeLinkAskedAt_ > kCloseLinkAnswerSeconds) setShowsCloseLink(false);
        return;
    }
    struct Ask {
        Weak<WebView> view;
        uint64_t check;
    };
    closeLinkAsked_ = ++closeLinkChecks_;
    closeLinkAskedAt_ = secondsNow();
    webkit_web_view_run_javascript_in_world(
        engine_->view, closeLinkScript(closeLinks_).c_str(), kViewWorld, engine_->cancellable,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
            GError* error = nullptr;
            WebKitJavascriptResult* js =
                webkit_web_view_run_javascript_in_world_finish(WEBKIT_WEB_VIEW(source), res, &error);
            bool shows = false;
            if (js) {
                JSCValue* value = webkit_javascript_result_get_js_value(js);
                if (jsc_value_is_string(value)) {
                    char* text = jsc_value_to_string(value);
                    shows = text && std::string_view(text) == "1";
                    g_free(text);
                }
                webkit_javascript_result_unref(js);
            } else {
                g_error_free(error);  // no document, its process ended, or the view closed
            }
            // Told on the run loop's next turn, not inside a wait for the page's script.
            if (Ref<WebView> view = ask->view.lock())
                RunLoop::main().post([view, check = ask->check, shows] { view->closeLinkAnswered(check, shows); });
        },
        new Ask{Weak<WebView>(this), closeLinkAsked_});
}

void WebView::closeLinkAnswered(uint64_t check, bool shows) {
    if (check != closeLinkAsked_) return;  // the watch restarted or the engine closed since
    closeLinkAsked_ = 0;
    setShowsCloseLink(shows);
}

void WebView::setShowsCloseLink(bool shows) {
    if (shows == showsCloseLink_) return;
    showsCloseLink_ = shows;
    Ref<WebView> keep(this);
    if (delegate_) delegate_->webViewCloseLinkChanged(this);
}

void WebView::setOpaque(bool opaque) {
    opaque_ = opaque;
    WebKitColor color = {1, 1, 1, opaque ? 1.0 : 0.0};
    if (!opaque) color.red = color.green = color.blue = 0;
    if (engine_) webkit_web_view_set_background_color(engine_->view, &color);
    ++version_;
}

bool WebView::engineAvailable() { return engineLoaded(); }

void WebView::closeAll() {
    Shared& s = shared();
    if (!s.context) return;  // the engine never started
    while (!s.views.empty()) (*s.views.begin())->closeEngine();
    std::vector<EngineProcess> processes = engineProcesses();
    for (const EngineProcess& p : processes) allowStartCores(p.pid);
    // With its pages and its context gone, the engine ends its processes.
    g_object_unref(s.context);
    s.context = nullptr;
    s.data = nullptr;
    s.proxySet = false;
    s.allowed.clear();
    // Gone once ended and reaped by the engine (a process ended but not yet
    // reaped would be left to whoever takes the game's children at its exit).
    auto ended = [&] {
        std::erase_if(processes, [](const EngineProcess& p) {
            pollfd ready = {p.fd, POLLIN, 0};
            siginfo_t unreaped{};
            const bool gone = ::poll(&ready, 1, 0) != 0 &&
                              !(::waitid(idtype_t(kIdPidfd), id_t(p.fd), &unreaped, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                                unreaped.si_pid != 0);
            if (gone) ::close(p.fd);
            return gone;
        });
        return processes.empty();
    };
    if (!iterateUntil(ended, kEngineEndSeconds)) {
        // None may outlive the game (left alone they may abort): what is left
        // holds nothing to keep (the engine's data is ephemeral) and is killed.
        for (const EngineProcess& p : processes)
            if (::syscall(SYS_pidfd_send_signal, p.fd, SIGKILL, nullptr, 0) == 0)
                logf("WebView: the web engine's %s %d did not end within %g s: killed", p.name.c_str(), p.pid,
                     kEngineEndSeconds);
        if (!iterateUntil(ended, kEngineKillSeconds))
            for (const EngineProcess& p : processes)
                logf("WebView: the web engine's %s %d was not gone %g s after the kill: it ends after the game",
                     p.name.c_str(), p.pid, kEngineKillSeconds);
    }
    for (const EngineProcess& p : processes) ::close(p.fd);
}

void WebView::setScriptAlertHandler(ScriptAlertHandler handler) { shared().alertHandler = std::move(handler); }

void WebView::pumpEvents() {
    if (!g_main_context_iteration) return;  // no engine loaded
    // Bounded in count and time, so a busy engine (a big page's resources
    // reported one by one) cannot hold up the frame: what is left waits for
    // the next turn.
    constexpr auto kSlice = std::chrono::milliseconds(4);
    const auto until = std::chrono::steady_clock::now() + kSlice;
    for (int i = 0; i < 256 && g_main_context_iteration(nullptr, FALSE); ++i)
        if (std::chrono::steady_clock::now() >= until) break;
}

void WebView::setFrame(const CGRect& frame) {
    const CGSize old = this->frame().size;
    View::setFrame(frame);
    if (engine_ && (old.width != frame.size.width || old.height != frame.size.height))
        wpe_view_backend_dispatch_set_size(engine_->backend(), uint32_t(std::max(1.0f, frame.size.width)),
                                           uint32_t(std::max(1.0f, frame.size.height)));
}

void WebView::paintOverlay(Raster& raster) const {
    // The raster's origin is this view's (0, 0) in the window; paint inside its
    // clip and at its alpha.
    const CGPoint origin = raster.origin;
    const float s = raster.scale;
    const int x0 = int(origin.x * s + 0.5f), y0 = int(origin.y * s + 0.5f);
    const int w = int(frame().size.width * s + 0.5f), h = int(frame().size.height * s + 0.5f);
    if (w <= 0 || h <= 0) return;
    if (pixels_.empty()) {
        if (opaque_) raster.fillRoundRect(CGRectMake(0, 0, frame().size.width, frame().size.height), 0, 0xFFFFFFFF);
        return;
    }
    const CGRect& c = raster.clip;
    const int cx0 = std::max(0, int(std::floor(c.origin.x * s))), cy0 = std::max(0, int(std::floor(c.origin.y * s)));
    const int cx1 = std::min(raster.width, int(std::ceil((c.origin.x + c.size.width) * s)));
    const int cy1 = std::min(raster.height, int(std::ceil((c.origin.y + c.size.height) * s)));
    const int a = std::clamp(int(raster.alpha * 255 + 0.5f), 0, 255);
    if (a == 0) return;
    for (int y = std::max(0, cy0 - y0); y < h && y0 + y < cy1; ++y) {
        const int sy = std::min(pageHeight_ - 1, int((y + 0.5f) * pageHeight_ / h));
        for (int x = std::max(0, cx0 - x0); x < w && x0 + x < cx1; ++x) {
            const int sx = std::min(pageWidth_ - 1, int((x + 0.5f) * pageWidth_ / w));
            const uint8_t* src = &pixels_[(size_t(sy) * pageWidth_ + sx) * 4];
            uint8_t* dst = &raster.rgba[(size_t(y0 + y) * raster.width + x0 + x) * 4];
            // Premultiplied source over the raster, faded by the view's alpha.
            const int keep = 255 - (src[3] * a + 127) / 255;
            for (int k = 0; k < 4; ++k) dst[k] = uint8_t((src[k] * a + 127) / 255 + (dst[k] * keep + 127) / 255);
        }
    }
}

void WebView::sendTouches(const TouchList& touches, int phaseType) {
    Engine* e = engine_;
    if (!e) return;
    const auto type = static_cast<wpe_input_touch_event_type>(phaseType);
    for (Touch* t : touches) {
        const CGPoint p = t->locationInView(this);
        auto it =
            std::find_if(e->fingers.begin(), e->fingers.end(), [t](const Engine::Finger& f) { return f.touch == t; });
        if (it == e->fingers.end()) {
            if (type != wpe_input_touch_event_type_down) continue;
            e->fingers.push_back({t, e->nextFinger++, 0, 0});
            it = e->fingers.end() - 1;
        }
        // The engine takes pixels.
        const float scale = Screen::main().scale();
        it->x = int(p.x * scale);
        it->y = int(p.y * scale);
        const uint32_t time = milliseconds();
        std::vector<wpe_input_touch_event_raw> points;
        for (const auto& f : e->fingers) {
            const auto pointType = f.touch == t ? type : wpe_input_touch_event_type_motion;
            points.push_back({pointType, time, f.id, f.x, f.y});
        }
        wpe_input_touch_event event = {points.data(), points.size(), type, it->id, time, 0};
        wpe_view_backend_dispatch_touch_event(e->backend(), &event);
        if (type == wpe_input_touch_event_type_up) e->fingers.erase(it);
    }
}

void WebView::touchesBegan(const TouchList& touches, Event*) { sendTouches(touches, wpe_input_touch_event_type_down); }
void WebView::touchesMoved(const TouchList& touches, Event*) {
    sendTouches(touches, wpe_input_touch_event_type_motion);
}
void WebView::touchesEnded(const TouchList& touches, Event*) { sendTouches(touches, wpe_input_touch_event_type_up); }
void WebView::touchesCancelled(const TouchList& touches, Event*) {
    sendTouches(touches, wpe_input_touch_event_type_up);
}

}  // namespace pf
