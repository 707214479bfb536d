// Feeds hostile reply records to the analytics upload's reply reading: the
// record as a saved response file ("tallyResponse<seconds>", a property list
// of status, headers and body) read back, then its body handed block by block
// to the ad parsers. The parsers here check that they are only ever shown
// bytes of the body, and answer wherever the body's bytes point them (back,
// nowhere, past its end): the reading must stop there without reading outside.
#include "AdParsers.h"
#include "FuzzInput.h"
#include "platform/foundation/Files.h"
#include "services/analytics/TallyAnalytics.h"
#include "services/analytics/TallyHTTP.h"
#include "services/analytics/TallySession.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const uint8_t* gStart = nullptr;
const uint8_t* gEnd = nullptr;

class WanderingParser : public TallyAdParser {
public:
    const uint8_t* parseData(const uint8_t* cursor, int32_t length) override {
        if (cursor < gStart || cursor > gEnd || length < 0 || cursor + length != gEnd) std::abort();
        if (length < 3) return cursor + length;
        // A signed step from the third byte, taken without bounds (as a faulty parser would).
        const auto step = static_cast<intptr_t>(static_cast<int8_t>(cursor[2]));
        if (step == 0) return nullptr;
        return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(cursor) + static_cast<uintptr_t>(step));
    }
};

const std::string& recordPath() {
    static const std::string path = [] {
        std::string file = fuzzScratchFolder() + "/tallyResponse1";
        installAdParsers<WanderingParser>();
        return file;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pf::AutoreleasePool pool;
    const std::string& path = recordPath();
    if (!pf::writeFileAtomically(path, data, size)) std::abort();
    TallyHTTPResponse* response = TallyHTTPResponse::readFromURL("file://" + path);
    if (!response) std::abort();
    (void)response->description();
    if (response->isSuccess() && response->body()) {
        pf::Data* body = response->body();
        gStart = body->bytes();
        gEnd = gStart + body->length();
        TallySession::readReply(body);
    }
    return 0;
}
