// libFuzzer target: every reply parser of both families over the same bytes.
// Each event-driven parse must report exactly once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/foundation/Object.h"
#include "social/RVTwitterParsers.h"

namespace {

// Runs four event-driven parsers, then four pull parsers, over one shared data object. Each parse
// gets its own Counter as delegate, where success and failure raise the same count, so a parse
// that reports both ways is caught.
struct Counter : RVTwitterParserDelegate {
    int calls = 0;
    void parsingSucceededForRequest(const std::string&, int, pf::Array*) override { ++calls; }
    void parsingFailedForRequest(const std::string&, int, pf::Error*) override { ++calls; }
};

template <class Parser>
void events(pf::Data* data) {
    Counter counter;
    RVTwitterXMLParser::parserWithXML<Parser>(data, &counter, "F", 1, 1);
    // Counted right after the call, so the report has to arrive before the parse returns.
    if (counter.calls != 1) std::abort();
}

template <class Parser>
void pull(pf::Data* data) {
    Counter counter;
    RVTwitterLibXMLParser::parserWithXML<Parser>(data, &counter, "F", 1, 1, nullptr);
    // A pull parse may also end without a report, so zero passes here but aborts in events().
    if (counter.calls > 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    pf::AutoreleasePool pool;
    pf::Data* data = pf::Data::dataWithBytes(bytes, size);
    events<RVTwitterStatusesParser>(data);
    events<RVTwitterUsersParser>(data);
    events<RVTwitterMessagesParser>(data);
    events<RVTwitterMiscParser>(data);
    pull<RVTwitterStatusesLibXMLParser>(data);
    pull<RVTwitterUsersLibXMLParser>(data);
    pull<RVTwitterMessagesLibXMLParser>(data);
    pull<RVTwitterMiscLibXMLParser>(data);
    return 0;
}
