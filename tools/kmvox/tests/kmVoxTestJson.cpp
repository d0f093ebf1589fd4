/*
 * Parses JSON text by recursive descent into a tree of JsonValue. One cursor, m_pos, runs forward
 * over the text: Value looks at the next character, picks the kind of value and calls itself for
 * the members and items inside. A failure at any depth returns false through all the callers, and
 * ParseJson then drops the half-filled tree and returns nullopt. After a false the cursor may
 * stand anywhere, so a Reader serves for one document.
 */
#include "kmVoxTestJson.h"

#include <cctype>
#include <cstdlib>

namespace kmvoxtest {

namespace {

class Reader {
public:
    explicit Reader(const std::string& text) : m_text(text) {}

    bool Document(JsonValue& value) {
        Space();
        if (!Value(value, 0))
            return false;
        Space();
        // The cursor must have reached the end: "1 2" fails here because it stops before the 2.
        return m_pos == m_text.size();
    }

private:
    void Space() {
        // The cast matters: isspace is undefined for a negative char, which bytes from 0x80 up can
        // be.
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
    }
    // Skips white space even when the character does not match, but consumes the character only on
    // a match, so a caller can try another one next.
    bool Eat(char c) {
        Space();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Leaves the cursor alone on a mismatch, so words can be tried in turn. What follows the word
    // is not looked at: in "nullx" the x is left over and makes the caller fail.
    bool Word(const char* word) {
        const std::string w = word;
        if (m_text.compare(m_pos, w.size(), w) != 0)
            return false;
        m_pos += w.size();
        return true;
    }
    // Appends to `out`, so callers pass an empty string.
    bool String(std::string& out) {
        if (!Eat('"'))
            return false;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"')
                return true;
            // Raw control characters must be escaped in JSON. Through the cast, UTF-8 bytes count
            // as 0x80 and above and are copied unchanged.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return false;
            const char e = m_text[m_pos++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                if (m_pos + 4 > m_text.size())
                    return false;
                const std::string hex = m_text.substr(m_pos, 4);
                char* end = nullptr;
                const long code = std::strtol(hex.c_str(), &end, 16);
                // strtol stops at the first character that is no hex digit, so "00g1" ends early
                // and is refused. Codes below 0x80 fit in one char: "001b" gives 27.
                if (end != hex.c_str() + 4 || code >= 0x80)
                    return false; // kmvox escapes control characters only
                out += static_cast<char>(code);
                m_pos += 4;
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    bool Number(double& out) {
        const size_t start = m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '-')
            ++m_pos;
        while (m_pos < m_text.size() &&
               (std::isdigit(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '.' ||
                m_text[m_pos] == 'e' || m_text[m_pos] == 'E' || m_text[m_pos] == '+' || m_text[m_pos] == '-'))
            ++m_pos;
        // The loop only gathers characters that can occur in a number; strtod judges them and must
        // use them all. For "1.2.3" it stops after "1.2", so the number is refused.
        const std::string number = m_text.substr(start, m_pos - start);
        if (number.empty() || number == "-")
            return false;
        char* end = nullptr;
        out = std::strtod(number.c_str(), &end);
        return end == number.c_str() + number.size();
    }
    bool Value(JsonValue& value, int depth) {
        // Bounds the recursion: the outermost value has depth 0, and a value at depth 33 is
        // refused.
        if (depth > 32)
            return false;
        Space();
        if (m_pos >= m_text.size())
            return false;
        const char c = m_text[m_pos];
        if (c == '{') {
            ++m_pos;
            value.type = JsonValue::Type::Object;
            if (Eat('}'))
                return true;
            do {
                std::string key;
                JsonValue member;
                // The order of the tests is the order of the text: key, colon, value. A repeated
                // key fails, which keeps `keys` and `members` the same size. After a comma another
                // key is required, so {"a":1,} is refused.
                if (!String(key) || !Eat(':') || !Value(member, depth + 1) || value.Has(key))
                    return false;
                value.keys.push_back(key);
                value.members.emplace(key, std::move(member));
            } while (Eat(','));
            return Eat('}');
        }
        if (c == '[') {
            ++m_pos;
            value.type = JsonValue::Type::Array;
            if (Eat(']'))
                return true;
            do {
                JsonValue item;
                if (!Value(item, depth + 1))
                    return false;
                value.items.push_back(std::move(item));
            } while (Eat(','));
            return Eat(']');
        }
        if (c == '"') {
            value.type = JsonValue::Type::String;
            return String(value.text);
        }
        if (Word("null")) {
            value.type = JsonValue::Type::Null;
            return true;
        }
        if (Word("true") || Word("false")) {
            value.type = JsonValue::Type::Bool;
            // The cursor is already past the word, so the last four characters are "true" or,
            // after "false", "alse".
            value.boolean = m_text[m_pos - 1] == 'e' && m_text.compare(m_pos - 4, 4, "true") == 0;
            return true;
        }
        // Whatever matched nothing above is tried as a number; a stray letter gives an empty
        // number and fails.
        value.type = JsonValue::Type::Number;
        return Number(value.number);
    }

    // A reference, not a copy: the text must outlive the reader, as it does in ParseJson, where
    // the reader is a temporary.
    const std::string& m_text;
    size_t m_pos = 0;
};

} // namespace

std::optional<JsonValue> ParseJson(const std::string& text) {
    JsonValue value;
    if (!Reader(text).Document(value))
        return std::nullopt;
    return value;
}

} // namespace kmvoxtest
