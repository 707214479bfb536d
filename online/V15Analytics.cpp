/*
 * Builds the game-log records as form posts and sends them without waiting. A sender makes a
 * request, fills the shared head fields, adds its own pairs and hands it to post(), which adds the
 * country, remembers the request and starts the send if a log server is configured. sent_ then
 * gets a short summary either way, so it lists attempts and not deliveries. The push token takes a
 * path of its own to another server. The death counters collect during a run, starting from
 * initDeadLog(), and go out in the tail of a game record.
 */
#include "online/V15Analytics.h"

#include "framework/state/DeviceInfo.h"
#include "framework/state/globalData.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/gles/DeviceModel.h"
#include "platform/net/ServiceDirectory.h"

#include <cctype>
#include <cstdlib>

namespace {

// Holds the one instance for both sharedClass() and purgeSharedClass(). A function-local static is
// built at its first use, so the order in which source files are initialised does not matter.
pf::Ref<V15Analytics>& sharedSlot() {
    static pf::Ref<V15Analytics> shared;
    return shared;
}

// A value that may be absent: "" leaves the key out.
pf::Object* text(const std::string& s) { return s.empty() ? nullptr : pf::String::create(s); }
// The device's address is always sent, empty when it has none.
pf::Object* address(const std::string& s) { return pf::String::create(s); }
// Zero counts as a value: unlike an empty text it is sent.
pf::Object* number(int n) { return pf::Number::numberWithInt(n); }

}  // namespace

// A new instance is registered with the game state in the same step, so both refer to the same
// log. Later calls return the stored instance and leave the registration alone.
V15Analytics* V15Analytics::sharedClass() {
    pf::Ref<V15Analytics>& shared = sharedSlot();
    if (!shared) {
        shared = pf::make<V15Analytics>();
        globalData::setGameLog(shared);
    }
    return shared;
}

// The game state is detached before the reference goes, so it is not left pointing at a log that
// may be destroyed. A token post still under way holds its own reference, so the object can
// outlive this call until that reply arrives.
void V15Analytics::purgeSharedClass() {
    pf::Ref<V15Analytics>& shared = sharedSlot();
    if (shared) globalData::setGameLog(nullptr);
    shared = nullptr;
}

// Address and country are read once, here. A locale that changes later reaches the records only
// through a new instance, made after a purge.
V15Analytics::V15Analytics()
    : macAddress_(getMacAddressString()), countryCode_(countryOfLocale(pf::environmentLocale())) {}

// Takes the part after the first underscore, cuts it at "." or "@", and accepts two or three
// letters. "en_US.UTF-8" gives "US.UTF-8", then "US"; "de_de@euro" gives "DE". "C" has no
// underscore, "es_419" has digits and "zh_Hant_TW" leaves seven characters, so all three give an
// empty code and the country key is left out.
std::string V15Analytics::countryOfLocale(std::string_view locale) {
    size_t under = locale.find('_');
    if (under == std::string_view::npos) return {};
    std::string_view rest = locale.substr(under + 1);
    // Without a "." or "@" the result is npos, and substr() then keeps the whole rest.
    size_t end = rest.find_first_of(".@");
    rest = rest.substr(0, end);
    if (rest.size() < 2 || rest.size() > 3) return {};
    for (char ch : rest)
        if (!std::isalpha(static_cast<unsigned char>(ch))) return {};
    std::string code(rest);
    for (char& ch : code) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return code;
}

std::string V15Analytics::currentCountryCode() { return countryOfLocale(pf::environmentLocale()); }

// ---------------------------------------------------------------- record pieces

void V15Analytics::innerSendLogHead(ZezHttpRequest* request, int pid) {
    // Setting a key again replaces its value in place, so a second call on the same request still
    // leaves a single set of head fields.
    request->addBodyValue(number(pid), "PID");
    request->addBodyValue(address(macAddress_), "MAD");
    request->addBodyValue(number(3), "GMID");
    request->addBodyValue(number(3), "VID");
    request->addBodyValue(text(getBundleVersion()), "VS");
}

// The shorter head of a game record: no GMID and no VID.
void V15Analytics::innerSendLogGameHead(ZezHttpRequest* request, int pid) {
    request->addBodyValue(number(pid), "PID");
    request->addBodyValue(address(macAddress_), "MAD");
    request->addBodyValue(text(getBundleVersion()), "VS");
}

// The address travels under "GID" here, not "MAD". With no stored token the lookup gives a null
// value and TOKEN is left out.
void V15Analytics::innerSendLogHead_Push(ZezHttpRequest* request, int pid) {
    request->addBodyValue(number(pid), "PID");
    request->addBodyValue(address(macAddress_), "GID");
    request->addBodyValue(pf::UserDefaults::standard().stringForKey("Push"), "TOKEN");
}

void V15Analytics::innerSendGameTail(ZezHttpRequest* request) {
    request->addBodyValue(number(cntPassModule_), "DD_POS");
    request->addBodyValue(number(posDeadModule_), "DD_IND");
    // All 24 counters go out, DD_CNT0 to DD_CNT23, zeros included.
    for (int d = 0; d < 24; ++d) request->addBodyValue(number(cntDeadAtModule_[d]), pf::format("DD_CNT%d", d));
    // A null value removes the key, so a B_ID set earlier among the record's fields is not sent.
    request->addBodyValue(nullptr, "B_ID");
}

// The last step for log records: pairs added after it would miss the body already built for the
// send. The record number also names the page, so pid 90 goes to the base address followed by
// "90.hl".
void V15Analytics::post(ZezHttpRequest* request, int pid) {
    request->addBodyValue(text(countryCode_), "CC");
    // Set before the server check, so lastRequest() gives the request even when nothing is posted.
    lastRequest_ = request;
    std::string base = pf::ServiceDirectory::shared().baseURLString("GameLog");
    if (base.empty()) return;  // no log server: the game plays offline
    request->sendAsynchronousRequest(pf::format("%s%d.hl", base.c_str(), pid));
}

void V15Analytics::innerSendLogTail(ZezHttpRequest* request, int pid) {
    post(request, pid);
    // The body text is taken after post(), so it includes the country pair.
    sent_.push_back("record " + std::to_string(pid) + " " + request->bodyString());
}

// Returns before the reply as well, since it uses the same asynchronous send.
void V15Analytics::innerSendLogTailSync(ZezHttpRequest* request, int pid) { innerSendLogTail(request, pid); }

// The order decides which value wins on equal keys: a field replaces a head value of the same
// name, and the tail replaces a field such as DD_POS. The counters are read now, so this has to
// run before initDeadLog() clears them for another run.
void V15Analytics::sendGameRecord(int pid, const std::vector<std::pair<std::string, long>>& fields) {
    pf::Ref<ZezHttpRequest> request = pf::make<ZezHttpRequest>();
    innerSendLogGameHead(request, pid);
    for (const auto& [key, value] : fields) request->addBodyValue(pf::Number::numberWithInteger(value), key);
    innerSendGameTail(request);
    innerSendLogTail(request, pid);
}

// ---------------------------------------------------------------- records

void V15Analytics::sendLogBasic(int event) {
    // Events 1, 2 and 3 have record numbers of their own. Any other value shares 47 and is told
    // apart by the ST pair, so event 4 is sent as record 47 with ST=4.
    int pid = event == 1 ? 85 : event == 2 ? 86 : event == 3 ? 87 : 47;
    pf::Ref<ZezHttpRequest> request = pf::make<ZezHttpRequest>();
    innerSendLogHead(request, pid);
    if (pid == 47) request->addBodyValue(number(event), "ST");
    request->addBodyValue(text(pf::deviceModel().name), "DEV");
    request->addBodyValue(pf::Number::numberWithFloat(pf::systemVersion()), "OSVS");
    // The heart purchase counts are read at the moment of sending, so they reflect the state at
    // this event.
    globalData* gd = globalData::sharedClass();
    request->addBodyValue(number(gd->cntHeart1Buy()), "HT1");
    request->addBodyValue(number(gd->cntHeart2Buy()), "HT2");
    request->addBodyValue(number(gd->cntHeart3Buy()), "HT3");
    post(request, pid);
    sent_.push_back("basic " + std::to_string(event));
    pf::logf("game log basic record %d", event);
}

void V15Analytics::sendLogAppStore() {
    pf::Ref<ZezHttpRequest> request = pf::make<ZezHttpRequest>();
    innerSendLogHead(request, 3);
    post(request, 3);
    sent_.push_back("appstore");
}

void V15Analytics::sendLogSNS(int network, int theme) {
    pf::Ref<ZezHttpRequest> request = pf::make<ZezHttpRequest>();
    innerSendLogHead(request, 2);
    request->addBodyValue(number(network), "TP");
    request->addBodyValue(number(theme), "TMTP");
    post(request, 2);
    sent_.push_back("sns " + std::to_string(network) + " " + std::to_string(theme));
}

void V15Analytics::sendLogSendPresent() {
    pf::Ref<ZezHttpRequest> request = pf::make<ZezHttpRequest>();
    innerSendLogHead(request, 4);
    post(request, 4);
    sent_.push_back("present");
}

void V15Analytics::sendLogRunPushNotification(int runType) {
    pf::Ref<ZezHttpRequest> request = pf::make<ZezHttpRequest>();
    innerSendLogHead(request, 59);
    request->addBodyValue(text(pf::deviceModel().name), "DEV");
    request->addBodyValue(pf::Number::numberWithFloat(pf::systemVersion()), "OSVS");
    request->addBodyValue(number(runType), "RUNTYPE");
    post(request, 59);
    sent_.push_back("push " + std::to_string(runType));
}

void V15Analytics::sendLogClickAD(int adId, int pos, int countMenu) {
    pf::Ref<ZezHttpRequest> request = pf::make<ZezHttpRequest>();
    innerSendLogHead(request, 60);
    innerSendLogHead(request, 60);
    // Setting CC here places it ahead of the ad's own pairs; post() sets it again, which keeps
    // this position.
    request->addBodyValue(text(countryCode_), "CC");
    request->addBodyValue(number(adId), "ADID");
    request->addBodyValue(number(pos), "POS");
    request->addBodyValue(number(countMenu), "MAXP");
    post(request, 60);
    sent_.push_back("clickad " + std::to_string(adId) + " " + std::to_string(pos) + " " + std::to_string(countMenu));
}

void V15Analytics::sendLogClickAD_Title(int tm, int vt, int st) {
    pf::Ref<ZezHttpRequest> request = pf::make<ZezHttpRequest>();
    innerSendLogHead(request, 65);
    innerSendLogHead(request, 65);
    request->addBodyValue(text(countryCode_), "CC");
    request->addBodyValue(number(tm), "TM");
    request->addBodyValue(number(vt), "VT");
    request->addBodyValue(number(st), "ST");
    post(request, 65);
    sent_.push_back("clickad_title " + std::to_string(tm) + " " + std::to_string(vt) + " " + std::to_string(st));
}

// The sale type goes out as EVT, and an empty product leaves ITID out. The summary in sent_ uses
// the argument order (product, from, sale, stage), which differs from the order in the body.
void V15Analytics::sendLogBuyItem(const std::string& productId, int from, int sale, int stage) {
    pf::Ref<ZezHttpRequest> request = pf::make<ZezHttpRequest>();
    innerSendLogHead(request, 40);
    request->addBodyValue(number(from), "FROM");
    request->addBodyValue(number(stage), "STG");
    request->addBodyValue(text(productId), "ITID");
    globalData* gd = globalData::sharedClass();
    request->addBodyValue(number(gd->cntHeart1Buy()), "HT1");
    request->addBodyValue(number(gd->cntHeart2Buy()), "HT2");
    request->addBodyValue(number(gd->cntHeart3Buy()), "HT3");
    request->addBodyValue(number(sale), "EVT");
    post(request, 40);
    sent_.push_back("buyitem " + productId + " " + std::to_string(from) + " " + std::to_string(sale) + " " +
                    std::to_string(stage));
}

void V15Analytics::sendLogCollection(int stage, int count) {
    pf::Ref<ZezHttpRequest> request = pf::make<ZezHttpRequest>();
    innerSendLogHead(request, 39);
    request->addBodyValue(number(stage), "STGID");
    request->addBodyValue(number(count), "CNTCL");
    post(request, 39);
    sent_.push_back("collection " + std::to_string(stage) + " " + std::to_string(count));
}

void V15Analytics::sendLogInnerFreeHarrowlakeBannerClick(int position, int type, int stage) {
    pf::Ref<ZezHttpRequest> request = pf::make<ZezHttpRequest>();
    innerSendLogHead(request, 84);
    request->addBodyValue(number(position), "POS");
    request->addBodyValue(number(type), "AD");
    request->addBodyValue(number(stage), "STG");
    post(request, 84);
    sent_.push_back("banner " + std::to_string(position) + " " + std::to_string(type) + " " + std::to_string(stage));
}

// Does not use post(): the address is sent as "M" and the country as "N", no CC pair is added, and
// the target comes from the "Push" service. Without a stored token the TOKEN pair is missing but
// the post is still made.
void V15Analytics::requestToken() {
    pf::String* token = pf::UserDefaults::standard().stringForKey("Push");
    pf::logf(" token!!!!!!!!!! %s", token ? "(stored)" : "(null)");  // never the token itself
    pf::Ref<ZezHttpRequest> request = pf::make<ZezHttpRequest>();
    request->addBodyValue(number(2), "PID");
    request->addBodyValue(address(macAddress_), "M");
    request->addBodyValue(text(countryCode_), "N");
    request->addBodyValue(token, "TOKEN");
    sent_.push_back("token " + (token ? token->str() : std::string()));
    lastRequest_ = request;
    pf::URL* url = pf::ServiceDirectory::shared().URLForService("Push", "2.hl");
    // With no push server the attempt is still on record in sent_ and lastRequest_.
    if (!url) return;
    // The callback owns a reference to this object, which in turn owns the request through
    // lastRequest_. That ring lasts only until the send ends, because the request gives up its
    // callback then.
    pf::Ref<V15Analytics> self(this);
    request->sendAsynchronousRequest(url->absoluteString(),
                                     [self](pf::String* reply, ZezHttpRequest* r) { self->callbackRequest(reply, r); });
}

// A null reply means the post failed, so it is checked before the text is read.
void V15Analytics::callbackRequest(pf::String* reply, ZezHttpRequest*) {
    pf::logf("REQUEST HARROWLAKE TOKEN RESULT : %s", reply ? reply->str().c_str() : "(null)");
}

// ---------------------------------------------------------------- death log

void V15Analytics::initDeadLog() {
    // -1 stands for no module yet, so a run that never reports one sends DD_IND=-1.
    cntPassModule_ = 0;
    posDeadModule_ = -1;
    for (int& n : cntDeadAtModule_) n = 0;
}

void V15Analytics::passModule() { ++cntPassModule_; }

void V15Analytics::deadAtModule() {
    // The slot is the number of modules passed so far: after three passes a death raises
    // cntDeadAtModule_[3], sent as DD_CNT3. The check keeps the index inside the array, so deaths
    // after 24 or more passes are not counted.
    if (cntPassModule_ >= 0 && cntPassModule_ <= 23) ++cntDeadAtModule_[cntPassModule_];
}

// Keeps only the latest module given; it is stored apart from the pass count and does not change
// the counters.
void V15Analytics::setDeadPosModule(int moduleId) { posDeadModule_ = moduleId; }
