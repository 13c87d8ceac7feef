// The registry's text form: the parser of one hive's file and the keys read from it.
#include "base/core/Registry.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"

#include <map>
#include <utility>

namespace base::core {

// Keys refer to one another by index into keys, not by pointer, because the vector moves its
// elements as it grows. Keys are only ever appended, so an index stays good. Once parsed, the
// store is handed out as const and shared by the RegistryKeys opened from it.
struct RegistryStore
{
    struct Key
    {
        std::string path; // as first spelled
        std::vector<std::size_t> subkeys;
        std::vector<std::pair<std::string, RegistryValue>> values;
    };
    std::vector<Key> keys;                       // index 0: the hive's root
    std::map<std::string, std::size_t> byFolded; // folded path -> index
};

namespace {

// Only A to Z change. The bytes of multi-byte UTF-8 characters stay as they are, so names that
// differ in the case of an accented letter are different names.
std::string folded(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A path without empty parts: leading, trailing and doubled "\" dropped.
std::string normalisedPath(const std::string& path)
{
    std::string result;
    std::size_t at = 0;
    // With at equal to the size, find returns npos and the part is empty, so an empty path or a
    // trailing "\" adds nothing and the next step ends the loop. "\A\\B\" becomes "A\B".
    while (at <= path.size()) {
        std::size_t end = path.find('\\', at);
        if (end == std::string::npos)
            end = path.size();
        if (end > at) {
            if (!result.empty())
                result += '\\';
            result.append(path, at, end - at);
        }
        at = end + 1;
    }
    return result;
}

// Reads the text line by line in one pass. Both constructor arguments are kept as references, so
// they must outlive the parser; parseRegistryText uses it within a single call.
class Parser
{
public:
    Parser(const std::string& text, const String& fileName) : text_(text), fileName_(fileName)
    {
        store_ = std::make_shared<RegistryStore>();
        // The root takes index 0 under the empty path: keyAt uses 0 as the parent of top-level
        // keys, and opening an empty path finds it.
        store_->keys.push_back({});
        store_->byFolded.emplace(std::string(), 0);
    }

    std::shared_ptr<const RegistryStore> parse()
    {
        // SIZE_MAX means that no header has been read yet. Index 0 would not do, as it is the
        // root's.
        std::size_t current = SIZE_MAX;
        std::size_t at = 0;
        // The test for 0 lets an empty text through once, as one blank line; the break below then
        // ends the loop.
        while (at < text_.size() || at == 0) {
            std::size_t end = text_.find('\n', at);
            if (end == std::string::npos)
                end = text_.size();
            ++line_;
            std::string content = text_.substr(at, end - at);
            if (!content.empty() && content.back() == '\r')
                content.pop_back();
            // Blank and comment lines are skipped only after line_ has counted them, so messages
            // give the line's true place in the file.
            const std::size_t first = content.find_first_not_of(" \t");
            if (first != std::string::npos && content[first] != ';' && content[first] != '#') {
                content = content.substr(first);
                if (content[0] == '[')
                    current = keyHeader(content);
                else if (current == SIZE_MAX)
                    fail("value outside a key");
                else
                    valueLine(content, store_->keys[current]);
            }
            if (end == text_.size())
                break;
            at = end + 1;
        }
        return store_;
    }

private:
    [[noreturn]] void fail(const char* reason) const
    {
        StringBuilder message("Malformed registry file ");
        message << fileName_ << " line ";
        message.appendInt(line_);
        message << ": " << reason;
        throw IOException(message.toString());
    }

    std::size_t keyHeader(const std::string& content)
    {
        // The last "]" closes the header, so a name may hold one itself: "[A]B]" names the key
        // "A]B". Only blanks may follow it.
        const std::size_t close = content.rfind(']');
        if (close == std::string::npos || content.find_first_not_of(" \t", close + 1) != std::string::npos)
            fail("a key's name must end with ]");
        const std::string path = normalisedPath(content.substr(1, close - 1));
        if (path.empty())
            fail("empty key name");
        return keyAt(path);
    }

    // The key of the path, made with its missing ancestors.
    std::size_t keyAt(const std::string& path)
    {
        // A header that repeats a key in any ASCII case gets the existing key, so its values join
        // the earlier ones. For a new "A\B\C" the call recurses to "A\B" and then "A", whose
        // parent is the root.
        const std::string key = folded(path);
        if (auto found = store_->byFolded.find(key); found != store_->byFolded.end())
            return found->second;
        const std::size_t split = path.rfind('\\');
        const std::size_t parent = split == std::string::npos ? 0 : keyAt(path.substr(0, split));
        // Taken after the parent was looked up, because that call may itself have appended keys.
        const std::size_t index = store_->keys.size();
        store_->keys.push_back({path, {}, {}});
        store_->keys[parent].subkeys.push_back(index);
        store_->byFolded.emplace(key, index);
        return index;
    }

    // A quoted text at content[at]; at ends after the closing quote.
    std::string quoted(const std::string& content, std::size_t& at) const
    {
        if (at >= content.size() || content[at] != '"')
            fail("expected a quoted text");
        std::string result;
        for (++at; at < content.size(); ++at) {
            const char c = content[at];
            if (c == '"') {
                ++at;
                return result;
            }
            if (c == '\\') {
                if (++at >= content.size() || (content[at] != '\\' && content[at] != '"'))
                    fail("unknown escape in a quoted text");
            }
            // After an escape, at already stands on the escaped character, so content[at] is added
            // and not c, which is still the backslash.
            result += content[at];
        }
        fail("unterminated quoted text");
    }

    String decoded(const std::string& utf8) const
    {
        // The conversion's own exception is replaced by one that names the file and the line.
        try {
            return String::fromUtf8(utf8.c_str());
        } catch (const IOException&) {
            fail("text that is not UTF-8");
        }
    }

    void valueLine(const std::string& content, RegistryStore::Key& key)
    {
        std::size_t at = 0;
        std::string name;
        // "@" leaves the name empty, which is how the default value is stored; a quoted empty name
        // reaches the same value.
        if (content[0] == '@')
            at = 1;
        else
            name = quoted(content, at);
        if (at >= content.size() || content[at] != '=')
            fail("expected = after the value's name");
        ++at;
        RegistryValue value;
        if (content.compare(at, 6, "dword:") == 0) {
            const std::string digits = content.substr(at + 6);
            // Eight digits at most fit 32 bits, so stoul cannot overflow. The digit check also
            // keeps out the blanks, signs and "0x" that stoul would accept. "0000001f" gives 31.
            if (digits.empty() || digits.size() > 8 ||
                digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                fail("a dword needs one to eight hexadecimal digits");
            value.type = RegistryValue::Type::Dword;
            value.number = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
        } else {
            const std::string text = quoted(content, at);
            if (at != content.size())
                fail("text after the value");
            value.text = decoded(text);
        }
        // This comes before decoded, which passes a C string and would see only the part before
        // the zero.
        if (name.find('\0') != std::string::npos)
            fail("a value name holds a zero");
        // The result is dropped: the call only refuses a name that is not UTF-8 here, where the
        // line is known, since valueNames converts it later.
        decoded(name);
        const std::string foldedName = folded(name);
        // A repeated name replaces the value but keeps its first spelling and place, so names stay
        // unique under folding.
        for (auto& entry : key.values) {
            if (folded(entry.first) == foldedName) {
                entry.second = value;
                return;
            }
        }
        key.values.emplace_back(name, value);
    }

    const std::string& text_;
    const String& fileName_;
    std::int32_t line_ = 0;
    std::shared_ptr<RegistryStore> store_;
};

} // namespace

std::shared_ptr<const RegistryStore> parseRegistryText(const std::string& text, const String& fileName)
{
    return Parser(text, fileName).parse();
}

std::optional<RegistryKey> openRegistryKey(std::shared_ptr<const RegistryStore> store, const String& path)
{
    const std::string normal = normalisedPath(path.toUtf8());
    const auto found = store->byFolded.find(folded(normal));
    if (found == store->byFolded.end())
        return std::nullopt;
    // Made before the return, because it reads the store that the return statement moves from.
    String spelled = String::fromUtf8(store->keys[found->second].path.c_str());
    return RegistryKey(std::move(store), found->second, std::move(spelled));
}

std::optional<RegistryKey> RegistryKey::openSubkey(const String& path) const
{
    // The path is resolved again from the hive's root. Below the root itself path_ is empty, and
    // normalisedPath drops the leading "\" this leaves. An empty path gives this key again.
    StringBuilder full;
    full << path_ << "\\" << path;
    return openRegistryKey(store_, full.toString());
}

std::vector<String> RegistryKey::subkeyNames() const
{
    std::vector<String> names;
    for (std::size_t index : store_->keys[index_].subkeys) {
        const std::string& path = store_->keys[index].path;
        // Stored paths are full, so only the part after the last "\" is the name: "SOFTWARE\ASIO"
        // gives "ASIO", and a top-level key its whole path.
        const std::size_t split = path.rfind('\\');
        names.push_back(String::fromUtf8(path.substr(split == std::string::npos ? 0 : split + 1).c_str()));
    }
    return names;
}

std::vector<String> RegistryKey::valueNames() const
{
    // A default value, if the key has one, is listed as an empty name.
    std::vector<String> names;
    for (const auto& entry : store_->keys[index_].values)
        names.push_back(String::fromUtf8(entry.first.c_str()));
    return names;
}

std::optional<RegistryValue> RegistryKey::value(const String& name) const
{
    const std::string wanted = folded(name.toUtf8());
    for (const auto& entry : store_->keys[index_].values) {
        if (folded(entry.first) == wanted)
            return entry.second;
    }
    return std::nullopt;
}

std::optional<String> RegistryKey::readString(const String& name) const
{
    // Nothing is converted: a number gives nothing here, just as a missing value does.
    std::optional<RegistryValue> found = value(name);
    if (!found || found->type != RegistryValue::Type::String)
        return std::nullopt;
    return found->text;
}

std::optional<std::uint32_t> RegistryKey::readDword(const String& name) const
{
    // A stored 0 comes back as 0, distinct from the empty result for a missing value or a text.
    std::optional<RegistryValue> found = value(name);
    if (!found || found->type != RegistryValue::Type::Dword)
        return std::nullopt;
    return found->number;
}

} // namespace base::core
