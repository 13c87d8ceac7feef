#pragma once

#include "olvest/json_io/JSONReadException.h"
#include "olvest/json_io/JSONScanner.h"

#include "olvest/io/ObjectInput.h"

#include "base/core/SmartPtr.h"

#include <cstdint>
#include <vector>

namespace olvest::json_io {

// Reads the JSON-like object text that JSONStreamingObjectOutput writes, token by token. Values are
// typed by their tokens (an integer by the narrowest width that holds it, a real as a double, a
// quoted or unquoted word as a string), so the object model converts them to its properties' kinds.
// The object envelope is strict (keys class, object_id (optional) and data in that order), while
// commas between properties and array elements may be left out and keys need no quotes.
//
// Text from outside: every failure is a JSONReadException naming where in the text it was found,
// or a serialization error of the object model; objects, lists and maps nest at most maxDepth
// deep. The reader has no error state and is not used after a failure. One thread at a time.
class JSONStreamingObjectInput : public io::ObjectInput
{
public:
    // Objects, lists and maps open at once, at most.
    static constexpr std::size_t maxDepth = 1000;

    explicit JSONStreamingObjectInput(const base::core::SmartPtr<JSONScanner>& scanner);

    void close() override;
    bool isBinary() const override { return false; }
    const io::TypeIdentifier& nextValueType() override;

    std::int8_t readByte() override;
    std::int16_t readInt16() override;
    std::int32_t readInt32() override;
    std::int64_t readInt64() override;
    bool readBool() override;
    // A real literal only (an integer is refused: the object model converts integers itself).
    float readFloat() override;
    double readDouble() override;
    base::core::String readString() override;
    std::int32_t readObjectReference() override;
    base::core::String readExternalReference() override;
    base::core::UUID readUUID() override;

    core::ClassReference beginObject() override;
    void endObject() override;
    void beginMap() override;
    void endMap() override;
    base::core::String readMapKey() override;
    bool isEndOfMap() override { return atEndOfMap_; }
    bool isEndOfObject() override;
    core::PropertyHeader readPropertyHeader() override;
    void endProperty() override;
    void beginList() override;
    bool isEndOfList() override;
    const io::TypeIdentifier& nextListItemType() override;
    void endList() override;

    std::vector<std::int8_t> readByteArray() override;
    std::vector<std::int16_t> readInt16Array() override;
    std::vector<std::int32_t> readInt32Array() override;
    std::vector<std::int64_t> readInt64Array() override;
    std::vector<float> readFloatArray() override;
    std::vector<double> readDoubleArray() override;
    std::vector<base::core::String> readStringArray() override;
    std::vector<bool> readBoolArray() override;

    // The text must end after what was read: UnexpectedTokenException for the token that follows.
    void expectEndOfText();

    // The class reference the last beginObject returned.
    const core::ClassReference& getCurrentClass() const noexcept { return currentClass_; }
    // Where the value, key or class text read last starts: the place a failure of the object
    // model concerns.
    const JSONScanner::Location& getLastValueLocation() const noexcept { return lastValue_; }

private:
    enum class State : std::uint8_t { topLevel, inObject, inList, inMap };
    using Token = JSONScanner::Token;
    using TokenPtr = base::core::SmartPtr<Token>;

    const Token& current() const noexcept { return *scanner_->getCurrentToken(); }
    bool currentIs(JSONScanner::Kind kind) const noexcept { return current().getKind() == kind; }
    // The next token; a scanning error becomes a ScannerException.
    void advance();
    // Takes the current token when it is of class T, else UnexpectedTokenException.
    template <class T> base::core::SmartPtr<T> expect();
    // A string literal with exactly this value, else UnexpectedIdentifierException.
    void expectKey(const char* key);
    void expectSingle(JSONScanner::Kind kind);
    void push(State state);
    void pop(State state, const char* what);
    // "name(id)", "name" or "id" of a class or property.
    core::ClassReference parseNameAndId(const TokenPtr& token) const;
    template <class T, class Element> std::vector<Element> readArray();

    base::core::SmartPtr<JSONScanner> scanner_;
    std::vector<State> states_;
    std::vector<bool> itemFirst_;
    bool atEndOfMap_ = false;
    core::ClassReference currentClass_;
    JSONScanner::Location lastValue_;
};

} // namespace olvest::json_io
