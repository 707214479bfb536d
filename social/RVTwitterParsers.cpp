/*
 * Turns XML replies into arrays of dictionaries and hands them to a delegate, tagged with the
 * request's identifier. The event-driven family pushes the whole reply through libxml2's SAX2
 * callbacks, fills records through the shared currentNode_, and reports either success or a parse
 * error. The pull family walks an xmlTextReader: a subclass's parse() finds the record elements,
 * and readRecord() converts their children one at a time. Both do all their work inside
 * initWithXML, so the delegate is called before that returns. The event family keeps most values
 * as strings, empty ones included, while the pull family converts numbers, flags and dates and
 * leaves empty elements out.
 */
#include "social/RVTwitterParsers.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <strings.h>

#include <climits>
#include <cstring>
#include <ctime>

namespace {

// The key under which records carry the request type that fetched them, so a consumer can tell
// which call a record came from. Both families write it.
constexpr const char* kSourceKey = "source_api_request_type";

pf::String* text(std::string_view s) { return pf::String::create(s); }

}  // namespace

// ---------------------------------------------------------------------------
// Event-driven family

struct RVTwitterXMLEvents {
    static RVTwitterXMLParser* self(void* context) { return static_cast<RVTwitterXMLParser*>(context); }
    // SAX2 delivers the prefix and the local name apart. They are joined again, "a" and "b" into
    // "a:b", so a prefixed element never matches the plain names the parsers compare with.
    static std::string qualifiedName(const xmlChar* local, const xmlChar* prefix) {
        std::string name = prefix ? reinterpret_cast<const char*>(prefix) + std::string(":") : std::string();
        return name + reinterpret_cast<const char*>(local);
    }
    static void start(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                      int, int, const xmlChar**) {
        RVTwitterXMLParser* parser = self(context);
        // The element that goes over the limit is counted but not processed. No end event follows
        // the stop, so depth_ stays above kMaxDepth, and initWithXML reads that afterwards as the
        // cause of the failure.
        if (++parser->depth_ > RVTwitterXMLParser::kMaxDepth) {
            xmlStopParser(static_cast<xmlParserCtxtPtr>(parser->context_));
            return;
        }
        // Pending text belongs to the element opened before this one, so it must be stored before
        // didStartElement changes the last opened name and perhaps the current node.
        parser->flushText();
        parser->didStartElement(qualifiedName(local, prefix));
    }
    static void end(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
        RVTwitterXMLParser* parser = self(context);
        --parser->depth_;
        // The flush has to come before didEndElement, which forgets the open element and converts
        // finished texts such as "true". Text flushed later would have no key to go to.
        parser->flushText();
        parser->didEndElement(qualifiedName(local, prefix));
    }
    static void characters(void* context, const xmlChar* chars, int length) {
        self(context)->foundCharacters(std::string_view(reinterpret_cast<const char*>(chars), size_t(length)));
    }
};

// Parses the complete reply in one go. The return value is true even when the reply is malformed
// or too large: it means that the outcome has gone to the delegate, if there is one, not that
// parsing succeeded.
bool RVTwitterXMLParser::initWithXML(pf::Data* xml, RVTwitterParserDelegate* delegate, std::string_view identifier,
                                     int requestType, int responseType) {
    delegate_ = delegate;
    identifier_ = identifier;
    requestType_ = requestType;
    responseType_ = responseType;
    xml_ = xml;
    parsedObjects_ = pf::make<pf::Array>();

    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    // Without this mark libxml2 treats the handler as a SAX1 one and never calls the
    // namespace-aware start and end callbacks.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = RVTwitterXMLEvents::start;
    sax.endElementNs = RVTwitterXMLEvents::end;
    sax.characters = RVTwitterXMLEvents::characters;
    // Reports go into the context's last error, not to stderr.
    sax.serror = [](void*, xmlErrorPtr) {};
    const size_t length = xml ? xml->length() : 0;
    // xmlParseChunk takes its length as an int, so a longer reply would be cut or turn negative in
    // the cast below.
    if (length > size_t(INT_MAX)) {
        parseErrorOccurred(
            pf::Error::errorWithDescription(kRVTwitterXMLParserErrorDomain, XML_ERR_INTERNAL_ERROR, "reply too large"));
        return true;
    }
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
    if (!context) {
        parseErrorOccurred(
            pf::Error::errorWithDescription(kRVTwitterXMLParserErrorDomain, XML_ERR_NO_MEMORY, "no parser"));
        return true;
    }
    // Must be set before parsing begins, because the start callback stops the parser through it.
    context_ = context;
    // No entity substitution, no DTD loading, no network.
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The final 1 marks this chunk as the last, which makes libxml2 report a document that ends
    // too early. A null or empty reply therefore takes the failure path.
    const int result = xmlParseChunk(context, xml ? reinterpret_cast<const char*>(xml->bytes()) : "", int(length), 1);
    const bool wellFormed = result == 0 && context->wellFormed;
    // Tested first because a stopped parse is not a normal end either: the later branches would
    // report it with a less telling message.
    if (depth_ > kMaxDepth) {
        parseErrorOccurred(
            pf::Error::errorWithDescription(kRVTwitterXMLParserErrorDomain, XML_ERR_INTERNAL_ERROR,
                                            "elements nested more than " + std::to_string(kMaxDepth) + " deep"));
    } else if (wellFormed) {
        parserDidEndDocument();
    } else {
        const xmlError* last = xmlCtxtGetLastError(context);
        // Code 0 means "no error" in libxml2, so a failure without a recorded code is given a real
        // one.
        const long code = last && last->code ? last->code : XML_ERR_DOCUMENT_END;
        std::string message = last && last->message ? last->message : "malformed reply";
        while (!message.empty() && message.back() == '\n') message.pop_back();
        if (last && last->line > 0) message += " (line " + std::to_string(last->line) + ")";
        parseErrorOccurred(pf::Error::errorWithDescription(kRVTwitterXMLParserErrorDomain, code, message));
    }
    // An entity declaration in an internal subset makes the parser build a
    // document of its own to hold it; that document is ours to free.
    if (context->myDoc) {
        xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
    }
    xmlFreeParserCtxt(context);
    context_ = nullptr;
    return true;
}

void RVTwitterXMLParser::parserDidEndDocument() {
    if (delegate_) delegate_->parsingSucceededForRequest(identifier_, responseType_, parsedObjects_.get());
}

void RVTwitterXMLParser::parseErrorOccurred(pf::Error* error) {
    if (delegate_) delegate_->parsingFailedForRequest(identifier_, responseType_, error);
}

// Null means that no element is open for text. Characters that follow an end tag, such as the line
// breaks between elements, are then dropped by foundCharacters.
void RVTwitterXMLParser::setLastOpenedElement(const std::string* name) {
    hasLastOpened_ = name != nullptr;
    lastOpenedElement_ = name ? *name : std::string();
}

// Appends the gathered text to the string that startText stored under the open element. libxml2
// may deliver one text in pieces: for "ab" sent as "a" and "b", the entry goes from "" to "ab" in
// one write. Where no string is stored under that name, as after a record's own start tag, the
// text is discarded.
void RVTwitterXMLParser::flushText() {
    if (pendingText_.empty()) return;
    if (hasLastOpened_ && currentNode_)
        if (const pf::String* stored = currentNode_->stringForKey(lastOpenedElement_))
            currentNode_->setObject(text(stored->str() + pendingText_), lastOpenedElement_);
    pendingText_.clear();
}

// Runs before the subclasses move currentNode_, so a flag is converted in the node that holds it,
// for example "protected" inside a nested user. Only the exact text "true" gives true; an empty
// element gives false.
void RVTwitterXMLParser::didEndElement(const std::string& name) {
    setLastOpenedElement(nullptr);
    if (currentNode_ && (name == "protected" || name == "truncated" || name == "following"))
        if (const pf::String* value = currentNode_->stringForKey(name))
            currentNode_->setObject(pf::Number::numberWithBool(value->str() == "true"), name);
}

void RVTwitterXMLParser::addSource() {
    if (currentNode_ && !currentNode_->objectForKey(kSourceKey))
        currentNode_->setObject(pf::Number::numberWithInt(requestType_), kSourceKey);
}

// The record joins the results when it opens, not when it closes. That is what lets
// backToLastRecord find it again after a nested element.
void RVTwitterXMLParser::startRecord() {
    pf::Dictionary* record = pf::Dictionary::create();
    parsedObjects_->addObject(record);
    currentNode_ = record;
}

// Makes the nested dictionary the target for the elements that follow, until backToLastRecord is
// called. Outside a record the element is ignored.
void RVTwitterXMLParser::startNested(const std::string& name) {
    if (!currentNode_) return;
    pf::Dictionary* nested = pf::Dictionary::create();
    currentNode_->setObject(nested, name);
    currentNode_ = nested;
}

// The empty string is the slot that flushText later appends to, and it remains as the value of an
// element without text. A repeated element starts again from empty, so the last one wins. With no
// current node, as at the root of a list, nothing is stored.
void RVTwitterXMLParser::startText(const std::string& name) {
    if (currentNode_) currentNode_->setObject(text(""), name);
}

// Returns to the newest top-level record rather than to the direct parent, so this scheme supports
// one level of nesting.
void RVTwitterXMLParser::backToLastRecord() {
    currentNode_ = static_cast<pf::Dictionary*>(parsedObjects_->lastObject());
}

// Shared by the parsers for lists of records: `record` opens a new result, the nested names open a
// dictionary inside it, and other elements become text entries. An unused nested name is passed as
// empty, which no XML element name can equal.
void RVTwitterXMLParser::recordElementStarted(const std::string& name, std::string_view record,
                                              std::string_view nestedA, std::string_view nestedB) {
    setLastOpenedElement(&name);
    if (name == record)
        startRecord();
    else if (name == nestedA || name == nestedB)
        startNested(name);
    else
        startText(name);
}

// Closing a nested element resumes its record. Closing the record stamps it with the request type
// and clears the current node, so elements between records are not stored in the one before.
void RVTwitterXMLParser::recordElementEnded(const std::string& name, std::string_view record, std::string_view nestedA,
                                            std::string_view nestedB) {
    if (name == nestedA || name == nestedB) {
        backToLastRecord();
    } else if (name == record) {
        addSource();
        currentNode_ = nullptr;
    }
}

void RVTwitterStatusesParser::didStartElement(const std::string& name) {
    recordElementStarted(name, "status", "user", {});
}

void RVTwitterStatusesParser::foundCharacters(std::string_view chars) {
    if (hasLastOpened_ && currentNode_) pendingText_ += chars;
}

void RVTwitterStatusesParser::didEndElement(const std::string& name) {
    RVTwitterXMLParser::didEndElement(name);
    recordElementEnded(name, "status", "user", {});
}

void RVTwitterUsersParser::didStartElement(const std::string& name) {
    recordElementStarted(name, "user", "status", {});
}

// The inherited call treats "status" as the record and "user" as nested, the reverse of this
// parser, so the order matters. At the end of a nested status it stamps that status and clears
// currentNode_; the second call then returns to the user. In the other order the node would stay
// cleared and the user's remaining fields would be lost.
void RVTwitterUsersParser::didEndElement(const std::string& name) {
    RVTwitterStatusesParser::didEndElement(name);
    recordElementEnded(name, "user", "status", {});
}

void RVTwitterMessagesParser::didStartElement(const std::string& name) {
    recordElementStarted(name, "direct_message", "sender", "recipient");
}

void RVTwitterMessagesParser::didEndElement(const std::string& name) {
    RVTwitterStatusesParser::didEndElement(name);
    recordElementEnded(name, "direct_message", "sender", "recipient");
}

// There is no record element here: the first element of the reply, the root, opens a record, and
// later elements are stored flat in that same dictionary.
void RVTwitterMiscParser::didStartElement(const std::string& name) {
    setLastOpenedElement(&name);
    if (!currentNode_) startRecord();
    startText(name);
}

void RVTwitterMiscParser::didEndElement(const std::string& name) {
    RVTwitterStatusesParser::didEndElement(name);
    // The text is complete by now, so "73" is replaced by the number 73. A text without leading
    // digits gives 0.
    if (name == "remaining_hits" && currentNode_)
        if (const pf::String* value = currentNode_->stringForKey(name))
            currentNode_->setObject(pf::Number::numberWithInt(int(std::strtol(value->utf8(), nullptr, 10))), name);
}

// ---------------------------------------------------------------------------
// Pull family

namespace {

xmlTextReaderPtr reader(void* r) { return static_cast<xmlTextReaderPtr>(r); }

// The leading decimal integer, saturated to 32 bits; 0 when there is none.
int leadingInt(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // Stopping just past 2^32 keeps v far from overflowing while it is already beyond the int
        // range. "99999999999" stops after ten digits at 9999999999 and is returned as INT_MAX.
        if (v > 1LL << 32) break;
    }
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

// Decodes "&lt;" and "&gt;", in either case, that are still in the text after the XML parser has
// resolved its own level: "&amp;lt;b" in the reply arrives as "&lt;b" and becomes "<b". Other
// entities are copied as they are, and the output is not scanned again.
std::string unescapeAngles(std::string s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 4 <= s.size() && s[i + 3] == ';' && (s[i + 2] == 't' || s[i + 2] == 'T')) {
            if (s[i + 1] == 'g' || s[i + 1] == 'G') {
                out += '>';
                // Together with the loop's own step this skips the four characters of the entity.
                i += 3;
                continue;
            }
            if (s[i + 1] == 'l' || s[i + 1] == 'L') {
                out += '<';
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

}  // namespace

// False means that no reader could be started, and then the delegate hears nothing. Otherwise
// success is reported with the records gathered so far, even if reading stopped at a malformed
// place: this family never calls parsingFailedForRequest.
bool RVTwitterLibXMLParser::initWithXML(pf::Data* xml, RVTwitterParserDelegate* delegate, std::string_view identifier,
                                        int requestType, int responseType, pf::URL* url) {
    delegate_ = delegate;
    identifier_ = identifier;
    requestType_ = requestType;
    responseType_ = responseType;
    URL_ = url;
    xml_ = xml;
    parsedObjects_ = pf::make<pf::Array>();
    if (!xml || xml->length() > size_t(INT_MAX)) return false;
    // NOBLANKS drops the whitespace between elements, and NOCDATA delivers CDATA sections as
    // ordinary text.
    _reader = xmlReaderForMemory(
        reinterpret_cast<const char*>(xml->bytes()), int(xml->length()), url ? url->absoluteString().c_str() : nullptr,
        nullptr, XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET);
    if (!_reader) return false;
    xmlTextReaderSetStructuredErrorHandler(
        reader(_reader), [](void*, xmlErrorPtr) {}, nullptr);
    parse();
    xmlFreeTextReader(reader(_reader));
    _reader = nullptr;
    _parsingDidEnd();
    return true;
}

void RVTwitterLibXMLParser::_parsingDidEnd() {
    if (delegate_) delegate_->parsingSucceededForRequest(identifier_, responseType_, parsedObjects_.get());
}

// xmlTextReaderRead answers 0 at the end and -1 on an error. Both give false here, so the loops
// end the same way in either case.
bool RVTwitterLibXMLParser::read() { return xmlTextReaderRead(reader(_reader)) == 1; }

std::string RVTwitterLibXMLParser::currentName() const {
    const xmlChar* name = xmlTextReaderConstName(reader(_reader));
    return name ? reinterpret_cast<const char*>(name) : "";
}

bool RVTwitterLibXMLParser::atStart(const char* name) const {
    return xmlTextReaderNodeType(reader(_reader)) == XML_READER_TYPE_ELEMENT && currentName() == name;
}

// A self-closing element produces no end node, so for "<statuses/>" this never holds and the
// caller's loop ends when read() fails.
bool RVTwitterLibXMLParser::atEnd(const char* name) const {
    return xmlTextReaderNodeType(reader(_reader)) == XML_READER_TYPE_END_ELEMENT && currentName() == name;
}

// Expects the reader on a start tag and leaves it on the matching end tag, or in place for a
// self-closing element. With several text nodes the last one wins: "<a>x<b>y</b></a>" gives "y".
// An element without text gives no value, which the typed variants turn into null.
std::optional<std::string> RVTwitterLibXMLParser::_nodeValue() {
    // Must be checked first: with no end tag to come, the loop would read on into the elements
    // that follow.
    if (xmlTextReaderIsEmptyElement(reader(_reader))) return std::nullopt;
    const int depth = xmlTextReaderDepth(reader(_reader));
    std::optional<std::string> value;
    while (read()) {
        const int type = xmlTextReaderNodeType(reader(_reader));
        if (type == XML_READER_TYPE_END_ELEMENT && xmlTextReaderDepth(reader(_reader)) == depth) break;
        if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA) {
            const xmlChar* v = xmlTextReaderConstValue(reader(_reader));
            value = v ? reinterpret_cast<const char*>(v) : "";
        }
    }
    return value;
}

pf::String* RVTwitterLibXMLParser::_nodeValueAsString() {
    const auto value = _nodeValue();
    return value ? text(unescapeAngles(*value)) : nullptr;
}

pf::Number* RVTwitterLibXMLParser::_nodeValueAsInt() {
    const auto value = _nodeValue();
    return value ? pf::Number::numberWithInt(leadingInt(*value)) : nullptr;
}

// Only the exact text "true" counts as true; "TRUE" and "1" give false.
pf::Number* RVTwitterLibXMLParser::_nodeValueAsBool() {
    const auto value = _nodeValue();
    return value ? pf::Number::numberWithBool(*value == "true") : nullptr;
}

// A text that does not match the pattern gives no entry.
pf::Date* RVTwitterLibXMLParser::_nodeValueAsDate() {
    const auto value = _nodeValue();
    if (!value) return nullptr;
    std::tm tm{};
    // The "+0000" is matched literally, so the fields are UTC and timegm is the right conversion:
    // "Thu Jan 01 00:01:40 +0000 1970" gives 100. Text left over after the year rejects the value.
    const char* end = strptime(value->c_str(), "%a %b %d %H:%M:%S +0000 %Y", &tm);
    if (!end || *end) return nullptr;
    return pf::Date::dateWithTimeIntervalSince1970(double(timegm(&tm)));
}

namespace {

bool among(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

}  // namespace

// Called on the record's start tag and returns on its end tag. Each value helper consumes its
// whole child element, so the loop sees only direct children and the depth test matches only the
// record's own end. A null value adds no entry, and a repeated child replaces the earlier one. If
// reading fails midway, the partly filled record is still returned.
pf::Dictionary* RVTwitterLibXMLParser::readRecord(const std::string& name, RecordKind kind) {
    if (xmlTextReaderIsEmptyElement(reader(_reader))) return nullptr;
    const int depth = xmlTextReaderDepth(reader(_reader));
    pf::Dictionary* record = pf::Dictionary::create();
    while (read()) {
        const int type = xmlTextReaderNodeType(reader(_reader));
        if (type == XML_READER_TYPE_END_ELEMENT && xmlTextReaderDepth(reader(_reader)) == depth) break;
        if (type != XML_READER_TYPE_ELEMENT) continue;
        const std::string child = currentName();
        pf::Object* value = nullptr;
        switch (kind) {
            case RecordKind::Status:
                if (among(child, {"id", "in_reply_to_user_id", "in_reply_to_status_id"}))
                    value = _nodeValueAsInt();
                else if (among(child, {"truncated", "favorited"}))
                    value = _nodeValueAsBool();
                else if (child == "created_at")
                    value = _nodeValueAsDate();
                else if (child == "user")
                    value = _userDictionaryForNodeWithName(child);
                else
                    value = _nodeValueAsString();
                break;
            case RecordKind::User:
                if (among(child, {"id", "followers_count", "friends_count", "favourites_count", "statuses_count"}))
                    value = _nodeValueAsInt();
                else if (child == "protected")
                    value = _nodeValueAsBool();
                else
                    value = _nodeValueAsString();
                break;
            case RecordKind::DirectMessage:
                if (among(child, {"id", "sender_id", "recipient_id"}))
                    value = _nodeValueAsInt();
                else if (child == "protected")
                    value = _nodeValueAsBool();
                else if (child == "created_at")
                    value = _nodeValueAsDate();
                else if (child == "sender" || child == "recipient")
                    value = _userDictionaryForNodeWithName(child);
                else
                    value = _nodeValueAsString();
                break;
            case RecordKind::Hash:
                if (among(child, {"hourly-limit", "remaining-hits", "reset-time-in-seconds"}))
                    value = _nodeValueAsInt();
                else
                    value = _nodeValueAsString();
                break;
        }
        if (value) record->setObject(value, child);
    }
    (void)name;
    // Users and hashes are not stamped, unlike in the event-driven family, where a finished user
    // record also gets this key.
    if (kind == RecordKind::Status || kind == RecordKind::DirectMessage)
        record->setObject(pf::Number::numberWithInt(requestType_), kSourceKey);
    return record;
}

// These four only choose the conversion table. A user is read with no nested kind of its own, so
// the recursion from a status or a message ends there.
pf::Dictionary* RVTwitterLibXMLParser::_statusDictionaryForNodeWithName(const std::string& name) {
    return readRecord(name, RecordKind::Status);
}

pf::Dictionary* RVTwitterLibXMLParser::_userDictionaryForNodeWithName(const std::string& name) {
    return readRecord(name, RecordKind::User);
}

pf::Dictionary* RVTwitterLibXMLParser::_hashDictionaryForNodeWithName(const std::string& name) {
    return readRecord(name, RecordKind::Hash);
}

pf::Dictionary* RVTwitterLibXMLParser::_directMessageDictionaryForNodeWithName(const std::string& name) {
    return readRecord(name, RecordKind::DirectMessage);
}

// Works for a list and for a reply whose root is a single status. Nested elements are consumed
// inside the record call, so they are never taken for list entries. Self-closing records are
// skipped.
void RVTwitterStatusesLibXMLParser::parse() {
    while (read() && !atEnd("statuses"))
        if (atStart("status"))
            if (pf::Dictionary* record = _statusDictionaryForNodeWithName("status")) parsedObjects_->addObject(record);
}

void RVTwitterUsersLibXMLParser::parse() {
    while (read() && !atEnd("users"))
        if (atStart("user"))
            if (pf::Dictionary* record = _userDictionaryForNodeWithName("user")) parsedObjects_->addObject(record);
}

// The list's closing tag is spelled with a hyphen and the record with an underscore; the two must
// not be made alike.
void RVTwitterMessagesLibXMLParser::parse() {
    while (read() && !atEnd("direct-messages"))
        if (atStart("direct_message"))
            if (pf::Dictionary* record = _directMessageDictionaryForNodeWithName("direct_message"))
                parsedObjects_->addObject(record);
}

// Handles replies that are not lists of records. A "hash" element becomes one typed dictionary,
// and another element becomes a dictionary with a single string: "<ok>true</ok>" gives {ok:
// "true"}. An element without text adds nothing.
void RVTwitterMiscLibXMLParser::parse() {
    while (read()) {
        const int type = xmlTextReaderNodeType(reader(_reader));
        if (type == XML_READER_TYPE_END_ELEMENT) break;
        if (type != XML_READER_TYPE_ELEMENT) continue;
        const std::string name = currentName();
        if (name == "hash") {
            if (pf::Dictionary* record = _hashDictionaryForNodeWithName(name)) parsedObjects_->addObject(record);
        } else if (pf::String* value = _nodeValueAsString()) {
            pf::Dictionary* record = pf::Dictionary::create();
            record->setObject(value, name);
            parsedObjects_->addObject(record);
        }
    }
}
