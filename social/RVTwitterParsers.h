// Parsers that turn the Twitter service's XML replies into arrays of records
// (dictionaries keyed by element name). Two families with one contract: the
// event-driven family (RVTwitterXMLParser and subclasses, on libxml2's SAX
// interface) reports exactly one success or failure; the pull family
// (RVTwitterLibXMLParser and subclasses, on libxml2's text reader) types more
// values and reports only success, with the records read before any error.
// Both parse inside their creation and report before it returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/net/URL.h"

class RVTwitterParserDelegate {
public:
    virtual ~RVTwitterParserDelegate() = default;
    virtual void parsingSucceededForRequest(const std::string& identifier, int responseType,
                                            pf::Array* parsedObjects) = 0;
    virtual void parsingFailedForRequest(const std::string& identifier, int responseType, pf::Error* error) = 0;
};

// The error domain of the event-driven family; the code is libxml2's.
inline constexpr std::string_view kRVTwitterXMLParserErrorDomain = "NSXMLParserErrorDomain";

// ---------------------------------------------------------------------------
// Event-driven family.

class RVTwitterXMLParser : public pf::Object {
public:
    PF_CLASS(RVTwitterXMLParser)
    // Makes a parser of class T, which parses at once; answered autoreleased.
    template <class T>
    static T* parserWithXML(pf::Data* xml, RVTwitterParserDelegate* delegate, std::string_view identifier,
                            int requestType, int responseType) {
        T* parser = new T();
        parser->initWithXML(xml, delegate, identifier, requestType, responseType);
        parser->autorelease();
        return parser;
    }
    bool initWithXML(pf::Data* xml, RVTwitterParserDelegate* delegate, std::string_view identifier, int requestType,
                     int responseType);

    // Parser events.
    virtual void didStartElement(const std::string& name) {}
    virtual void foundCharacters(std::string_view text) {}
    virtual void didEndElement(const std::string& name);
    void parserDidEndDocument();
    void parseErrorOccurred(pf::Error* error);

    const std::string* lastOpenedElement() const { return hasLastOpened_ ? &lastOpenedElement_ : nullptr; }
    void setLastOpenedElement(const std::string* name);
    void addSource();

protected:
    // The record appended to parsedObjects becomes the current node.
    void startRecord();
    // A new dictionary under `name` in the current node becomes the current node.
    void startNested(const std::string& name);
    // A new empty text under `name` in the current node, if there is one.
    void startText(const std::string& name);
    void backToLastRecord();
    // The element start and end of a parser whose records are `record`
    // elements holding dictionaries `nestedA` or `nestedB` (empty: none).
    void recordElementStarted(const std::string& name, std::string_view record, std::string_view nestedA,
                              std::string_view nestedB);
    void recordElementEnded(const std::string& name, std::string_view record, std::string_view nestedA,
                            std::string_view nestedB);

    RVTwitterParserDelegate* delegate_ = nullptr;
    std::string identifier_;
    int requestType_ = 0, responseType_ = 0;
    pf::Ref<pf::Data> xml_;
    pf::Ref<pf::Array> parsedObjects_;
    pf::Dictionary* currentNode_ = nullptr;
    std::string lastOpenedElement_;
    bool hasLastOpened_ = false;
    // Characters not yet added to the current node's text.
    std::string pendingText_;
    // Elements open now; a reply nested deeper than kMaxDepth is refused.
    static constexpr int kMaxDepth = 256;
    int depth_ = 0;
    void* context_ = nullptr;
    friend struct RVTwitterXMLEvents;
    void flushText();
};

class RVTwitterStatusesParser : public RVTwitterXMLParser {
public:
    PF_CLASS(RVTwitterStatusesParser)
    void didStartElement(const std::string& name) override;
    void foundCharacters(std::string_view text) override;
    void didEndElement(const std::string& name) override;
};

class RVTwitterUsersParser : public RVTwitterStatusesParser {
public:
    PF_CLASS(RVTwitterUsersParser)
    void didStartElement(const std::string& name) override;
    void didEndElement(const std::string& name) override;
};

class RVTwitterMessagesParser : public RVTwitterStatusesParser {
public:
    PF_CLASS(RVTwitterMessagesParser)
    void didStartElement(const std::string& name) override;
    void didEndElement(const std::string& name) override;
};

class RVTwitterMiscParser : public RVTwitterStatusesParser {
public:
    PF_CLASS(RVTwitterMiscParser)
    void didStartElement(const std::string& name) override;
    void didEndElement(const std::string& name) override;
};

// ---------------------------------------------------------------------------
// Pull family.

class RVTwitterLibXMLParser : public pf::Object {
public:
    PF_CLASS(RVTwitterLibXMLParser)
    // nullptr, with nothing reported, when no reader can be made over the bytes.
    template <class T>
    static T* parserWithXML(pf::Data* xml, RVTwitterParserDelegate* delegate, std::string_view identifier,
                            int requestType, int responseType, pf::URL* url) {
        return pf::createWith<T>(
            [&](T* p) { return p->initWithXML(xml, delegate, identifier, requestType, responseType, url); });
    }
    bool initWithXML(pf::Data* xml, RVTwitterParserDelegate* delegate, std::string_view identifier, int requestType,
                     int responseType, pf::URL* url);

    virtual void parse() {}

protected:
    // Reading primitives over the reader positioned on a start tag.
    std::optional<std::string> _nodeValue();
    pf::String* _nodeValueAsString();
    pf::Date* _nodeValueAsDate();
    pf::Number* _nodeValueAsInt();
    pf::Number* _nodeValueAsBool();
    pf::Dictionary* _statusDictionaryForNodeWithName(const std::string& name);
    pf::Dictionary* _userDictionaryForNodeWithName(const std::string& name);
    pf::Dictionary* _hashDictionaryForNodeWithName(const std::string& name);
    pf::Dictionary* _directMessageDictionaryForNodeWithName(const std::string& name);
    enum class RecordKind { Status, User, DirectMessage, Hash };
    pf::Dictionary* readRecord(const std::string& name, RecordKind kind);
    void _parsingDidEnd();
    void _parsingErrorOccurred(pf::Error* error) {}

    // Moves to the next node; false at the end or on a reader error.
    bool read();
    bool atStart(const char* name) const;
    bool atEnd(const char* name) const;
    std::string currentName() const;

    RVTwitterParserDelegate* delegate_ = nullptr;
    std::string identifier_;
    int requestType_ = 0, responseType_ = 0;
    pf::Ref<pf::URL> URL_;
    pf::Ref<pf::Data> xml_;
    pf::Ref<pf::Array> parsedObjects_;
    void* _reader = nullptr;
};

class RVTwitterStatusesLibXMLParser : public RVTwitterLibXMLParser {
public:
    PF_CLASS(RVTwitterStatusesLibXMLParser)
    void parse() override;
};

class RVTwitterUsersLibXMLParser : public RVTwitterLibXMLParser {
public:
    PF_CLASS(RVTwitterUsersLibXMLParser)
    void parse() override;
};

class RVTwitterMessagesLibXMLParser : public RVTwitterLibXMLParser {
public:
    PF_CLASS(RVTwitterMessagesLibXMLParser)
    void parse() override;
};

class RVTwitterMiscLibXMLParser : public RVTwitterLibXMLParser {
public:
    PF_CLASS(RVTwitterMiscLibXMLParser)
    void parse() override;
};
