// Feeds hostile input to the analytics client. The first byte picks what the
// rest is: 0 the stored-sessions file, 1 the current-session file, 2 a
// collector reply (read by parsers that take a length byte after the tag),
// anything else a session record to check.
#include "AdParsers.h"
#include "FuzzInput.h"
#include "platform/foundation/Files.h"
#include "services/analytics/TallyAnalytics.h"
#include "services/analytics/TallySession.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace pf;

namespace {
// Consumes the tag, one length byte and that many bytes, within what it is given.
class LengthParser : public TallyAdParser {
public:
    const uint8_t* parseData(const uint8_t* cursor, int32_t length) override {
        if (length < 3) return cursor + (length > 0 ? length : 0);
        int32_t n = 3 + cursor[2];
        return cursor + (n < length ? n : length);
    }
};

// The scratch folder, as the data folder of a client set up once.
const std::string& scratch() {
    static const std::string& dir = []() -> const std::string& {
        const std::string& d = fuzzScratchFolder();
        setenv("XDG_DATA_HOME", d.c_str(), 1);
        installAdParsers<LengthParser>();
        TallySession::createActiveTallySession("FUZZ");
        TallySession::setCurrentSession(nullptr);
        return d;
    }();
    return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AutoreleasePool pool;
    std::string dir = scratch();
    if (size == 0) return 0;
    const uint8_t* body = data + 1;
    size_t length = size - 1;
    switch (data[0]) {
        case 0: {
            writeFileAtomically(TallySession::sessionsFilePath(), body, length);
            Array* records = TallySession::savedSessions();
            for (Object* o : *records) {
                auto* record = static_cast<Data*>(o);
                if (!TallySession::isWellFormedRecord(record->bytes(), record->length())) std::abort();
            }
            break;
        }
        case 1: {
            writeFileAtomically(TallySession::currentSessionFilePath(), body, length);
            TallySession* session = TallySession::createActiveTallySession("FUZZ");
            session->recordEvent(String::create("e"), nullptr, true);
            session->endSessionAndSend(false, false);
            if (Data* record = session->data())
                if (!TallySession::isWellFormedRecord(record->bytes(), record->length())) std::abort();
            TallySession::setCurrentSession(nullptr);
            Array* stored = TallySession::savedSessions();
            if (stored->count() > 60) std::abort();
            break;
        }
        case 2: {
            Data reply(body, length);
            TallySession::readReply(&reply);
            break;
        }
        default: TallySession::isWellFormedRecord(body, length); break;
    }
    // Nothing is kept between inputs: the files written and set aside go.
    std::error_code ec;
    std::filesystem::remove_all(dir + "/kesklunge/Library", ec);
    return 0;
}
