/*
 * Turns a tree of named keys and values into text and back, and finds, adds and removes keys in
 * that tree. Serialize walks the tree depth first through AppendKey and AppendValue; Parse cuts
 * the text into lines, Tokenize cuts a line into words and quoted texts, and ParseValue turns them
 * into an entry that Parse hangs on the key it read last. The two directions must stay in step: a
 * form the writer emits has to be one the reader takes. Names match through kmRegNamesEqual in the
 * tree but kmRegFoldName in Parse, so the two must agree.
 */
#include "CRegistryHive.h"

#include "kmSupport/kmConvert.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

// The node is held by its own unique_ptr, so the pointer stays good while siblings are added and
// dies when the key is removed.
CRegHiveNode* CRegHiveNode::FindChild(const std::wstring& childName) const {
    for (const auto& child : children)
        if (kmRegNamesEqual(child->name, childName))
            return child.get();
    return nullptr;
}

// The result points into the `values` vector: adding or erasing a value of this key can leave it
// dangling, so use it before the next such change.
CRegHiveNode::Entry* CRegHiveNode::FindValue(const std::wstring& valueName) {
    for (auto& entry : values)
        if (kmRegNamesEqual(entry.name, valueName))
            return &entry;
    return nullptr;
}

const CRegHiveNode::Entry* CRegHiveNode::FindValue(const std::wstring& valueName) const {
    // Dropping const is sound because the other overload only reads; the result goes out as const
    // again.
    return const_cast<CRegHiveNode*>(this)->FindValue(valueName);
}

CRegHiveNode* CRegistryHive::Find(const std::vector<std::wstring>& path) const {
    const CRegHiveNode* node = &m_root;
    for (const auto& name : path) {
        node = node->FindChild(name);
        if (!node)
            return nullptr;
    }
    // Const is cast away so that callers can edit the key they found; writing through the pointer
    // is allowed only when the hive object itself is not const.
    return const_cast<CRegHiveNode*>(node);
}

CRegHiveNode* CRegistryHive::Create(const std::vector<std::wstring>& path, bool* created) {
    if (created)
        *created = false;
    // With "Software" present, the path {Software, A, B} reuses that node and adds A and B. An
    // empty path returns the root and creates nothing.
    CRegHiveNode* node = &m_root;
    for (const auto& name : path) {
        CRegHiveNode* child = node->FindChild(name);
        if (!child) {
            node->children.push_back(std::make_unique<CRegHiveNode>());
            child = node->children.back().get();
            child->name = name;
            // Once one level is new, the levels below it are new too, so `created` ends up true
            // exactly when the last key of the path did not exist before.
            if (created)
                *created = true;
        }
        node = child;
    }
    return node;
}

bool CRegistryHive::Remove(const std::vector<std::wstring>& path) {
    // Besides protecting the root, this guards `path.end() - 1` below, which is not valid for an
    // empty path.
    if (path.empty())
        return false;
    CRegHiveNode* parent = Find(std::vector<std::wstring>(path.begin(), path.end() - 1));
    if (!parent)
        return false;
    for (auto it = parent->children.begin(); it != parent->children.end(); ++it)
        if (kmRegNamesEqual((*it)->name, path.back())) {
            // Erasing the unique_ptr destroys the key with its whole subtree. It also invalidates
            // `it`, so the loop must not go on.
            parent->children.erase(it);
            return true;
        }
    return false;
}

namespace {

// ---- writing ----

void AppendQuoted(std::string& out, const std::wstring& text) {
    out += '"';
    // Inside the switch, `continue` moves on to the next character, so the escaped ones skip the
    // code below; only `default` falls out to it.
    for (wchar_t wc : text) {
        const auto c = static_cast<uint32_t>(wc);
        switch (c) {
        case '\\':
            out += "\\\\";
            continue;
        case '"':
            out += "\\\"";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        // Control characters must be escaped: Tokenize refuses raw ones below 0x20 and 0x7F, and a
        // raw line feed would end the line in Parse.
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        const bool notScalar = (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF;
        if (control || notScalar) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", c);
            out += buf;
        } else {
            kmAppendUtf8(out, c);
        }
    }
    out += '"';
}

void AppendHex(std::string& out, const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    // Empty data still needs a mark: without it the line would have two tokens, and ParseValue
    // insists on three.
    if (bytes.empty()) {
        out += '-';
        return;
    }
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
}

void AppendValue(std::string& out, const CRegHiveNode::Entry& entry) {
    const kmRegValue& v = entry.value;
    // These words are the ones ValueType knows; a word changed or added here has to change there
    // as well.
    switch (v.type) {
    case REG_SZ:
        out += "sz ";
        break;
    case REG_EXPAND_SZ:
        out += "expand_sz ";
        break;
    case REG_MULTI_SZ:
        out += "multi_sz ";
        break;
    case REG_DWORD:
        out += "dword ";
        break;
    case REG_BINARY:
        out += "binary ";
        break;
    default:
        // The type number is written in decimal, the base in which ValueType reads it back.
        out += "hex(" + std::to_string(v.type) + ") ";
        break;
    }
    AppendQuoted(out, entry.name);
    out += ' ';
    if (kmRegIsTextType(v.type)) {
        AppendQuoted(out, v.text);
    } else if (v.type == REG_DWORD) {
        char buf[16];
        // Padding to 8 digits matters, since ParseValue accepts a dword only at exactly 10
        // characters: 26 becomes 0x0000001a.
        std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(v.AsDword()));
        out += buf;
    } else {
        AppendHex(out, v.data);
    }
    out += '\n';
}

void AppendKey(std::string& out, const CRegHiveNode& node, std::vector<const std::wstring*>& path) {
    // An empty path means the root, which gets no key line; its values follow the header line
    // directly.
    if (!path.empty()) {
        out += "key";
        for (const auto* name : path) {
            out += ' ';
            AppendQuoted(out, *name);
        }
        out += '\n';
    }
    // Values have to come before the sub-keys: the reader gives a value line to the latest key
    // line, so a value written after a child would move into that child.
    for (const auto& entry : node.values)
        AppendValue(out, entry);
    for (const auto& child : node.children) {
        // One path vector is shared by the whole recursion: push and pop must pair up so that each
        // sibling starts from its parent's path. It holds pointers to the names in the tree, which
        // therefore must not change during the walk.
        path.push_back(&child->name);
        AppendKey(out, *child, path);
        path.pop_back();
    }
}

// ---- reading ----

struct Token {
    bool quoted = false;
    std::wstring text; // quoted: the decoded text
    std::string word;  // bare: the word
};

// Splits a line into tokens; the error text on a fault.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error) {
    // `i` is the read position throughout. Blanks outside quotes only separate tokens, so a line
    // of blanks yields no tokens and still succeeds.
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        Token tok;
        // A bare word runs to the next blank, and a quote inside it is an ordinary character: ab"c
        // is one word.
        if (line[i] != '"') {
            const size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                ++i;
            tok.word = std::string(line.substr(start, i - start));
            tokens.push_back(std::move(tok));
            continue;
        }
        // The flag keeps "key" in quotes apart from the bare word key, and lets an empty quoted
        // text count as a token.
        tok.quoted = true;
        ++i;
        bool closed = false;
        while (i < line.size()) {
            const char ch = line[i];
            if (ch == '"') {
                ++i;
                closed = true;
                break;
            }
            if (static_cast<uint8_t>(ch) < 0x20 || ch == 0x7F) {
                error = "control character inside quoted text";
                return false;
            }
            if (ch != '\\') {
                // kmDecodeUtf8 gets `i` to move it past the character it decodes, so this branch
                // does not advance `i` itself.
                const auto c = kmDecodeUtf8(line, i);
                if (!c) {
                    error = "text that is not UTF-8";
                    return false;
                }
                tok.text += static_cast<wchar_t>(*c);
                continue;
            }
            // A backslash at the end of the line leaves `closed` false and is reported below as
            // unterminated text.
            if (++i >= line.size())
                break;
            const char esc = line[i++];
            switch (esc) {
            case '\\':
                tok.text += L'\\';
                break;
            case '"':
                tok.text += L'"';
                break;
            case 'n':
                tok.text += L'\n';
                break;
            case 'r':
                tok.text += L'\r';
                break;
            case 't':
                tok.text += L'\t';
                break;
            case 'u': {
                const size_t close = line.find('}', i);
                if (i >= line.size() || line[i] != '{' || close == std::string_view::npos || close == i + 1 ||
                    close - i - 1 > 8) {
                    error = "bad \\u{...} escape";
                    return false;
                }
                uint32_t c = 0;
                const auto res = std::from_chars(line.data() + i + 1, line.data() + close, c, 16);
                if (res.ec != std::errc() || res.ptr != line.data() + close) {
                    error = "bad \\u{...} escape";
                    return false;
                }
                tok.text += static_cast<wchar_t>(c);
                i = close + 1;
                break;
            }
            default:
                error = std::string("unknown escape \\") + esc;
                return false;
            }
        }
        if (!closed) {
            error = "unterminated quoted text";
            return false;
        }
        // Requires a blank or the line's end after the closing quote, so "a""b" is an error and
        // not two tokens.
        if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            error = "no space after quoted text";
            return false;
        }
        tokens.push_back(std::move(tok));
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseHexBytes(const std::string& word, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (word == "-")
        return true;
    // Two digits make one byte, so an odd count cannot be split; the even length also keeps
    // `word[i + 1]` in range below.
    if (word.empty() || word.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < word.size(); i += 2) {
        const int hi = HexDigit(word[i]);
        const int lo = HexDigit(word[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // For "ff10" the first pair gives 15 * 16 + 15 = 255 and the second 1 * 16 + 0 = 16.
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

// The type of a value line's first word; nothing for an unknown word.
std::optional<DWORD> ValueType(const std::string& word) {
    if (word == "sz")
        return REG_SZ;
    if (word == "expand_sz")
        return REG_EXPAND_SZ;
    if (word == "multi_sz")
        return REG_MULTI_SZ;
    if (word == "dword")
        return REG_DWORD;
    if (word == "binary")
        return REG_BINARY;
    // "hex(" and ")" take 5 characters, so a longer word has at least one character for the
    // number.
    if (word.size() > 5 && word.compare(0, 4, "hex(") == 0 && word.back() == ')') {
        DWORD type = 0;
        const char* first = word.data() + 4;
        const char* last = word.data() + word.size() - 1;
        const auto res = std::from_chars(first, last, type, 10);
        // The number must fill the brackets and fit a DWORD. Text types are refused in this form
        // because their data is kept as text, not bytes; they have to use their own words.
        if (res.ec == std::errc() && res.ptr == last && !kmRegIsTextType(type))
            return type;
    }
    return std::nullopt;
}

// Parses a value line's tokens into a value; the error text on a fault.
bool ParseValue(const std::vector<Token>& tokens, CRegHiveNode::Entry& entry, std::string& error) {
    // Needs at least one token, and a bare one first; Parse checks both before it calls.
    const auto type = ValueType(tokens[0].word);
    if (!type) {
        error = "unknown line kind '" + tokens[0].word + "'";
        return false;
    }
    if (tokens.size() != 3 || !tokens[1].quoted) {
        error = "a value line is: type \"name\" data";
        return false;
    }
    entry.name = tokens[1].text;
    entry.value = kmRegValue();
    entry.value.type = *type;
    const Token& data = tokens[2];
    if (kmRegIsTextType(*type)) {
        if (!data.quoted) {
            error = "text data must be quoted";
            return false;
        }
        entry.value.text = data.text;
        return true;
    }
    if (data.quoted) {
        error = "unexpected quoted data";
        return false;
    }
    // Chosen by type and not by word, so a hex(...) line with the number of REG_DWORD must also
    // give its data as 0x and 8 digits.
    if (*type == REG_DWORD) {
        const std::string& w = data.word;
        if (w.size() != 10 || w[0] != '0' || w[1] != 'x') {
            error = "a dword is written 0x and 8 hex digits";
            return false;
        }
        DWORD value = 0;
        for (size_t i = 2; i < w.size(); ++i) {
            const int d = HexDigit(w[i]);
            if (d < 0) {
                error = "a dword is written 0x and 8 hex digits";
                return false;
            }
            // Eight hex digits fill 32 bits exactly, so the sum cannot overflow: 0x0000001a gives
            // 1 * 16 + 10 = 26.
            value = value * 16 + static_cast<DWORD>(d);
        }
        // Replaces the whole value, including the type set above; the name is kept apart in
        // `entry.name` and stays.
        entry.value = kmRegValue::Dword(value);
        return true;
    }
    if (!ParseHexBytes(data.word, entry.value.data)) {
        error = "bad hex bytes";
        return false;
    }
    // Catches bytes that are valid hex but do not suit the type, so that such a value never enters
    // the tree.
    if (!entry.value.IsWellFormed()) {
        error = "wrong data size for its type";
        return false;
    }
    return true;
}

} // namespace

std::string CRegistryHive::Serialize() const {
    std::string out = std::string(KM_REG_HIVE_MAGIC) + " " + std::to_string(KM_REG_HIVE_VERSION) + "\n";
    std::vector<const std::wstring*> path;
    AppendKey(out, m_root, path);
    return out;
}

kmRegStatus CRegistryHive::Parse(std::string_view text, const std::string& fileName, CRegistryHive& hive) {
    // The caller's hive is emptied first and filled line by line, so after a fault it holds what
    // was read up to there; use it only when the status is success.
    hive = CRegistryHive();
    const std::string where = "registry hive '" + fileName + "'";
    auto fail = [&](size_t lineNo, const std::string& what) {
        return kmRegStatus::Error(ERROR_BADDB, where + " line " + std::to_string(lineNo) + ": " + what +
                                                   "; the file was left as it is");
    };

    // Look-ups by folded name while the file is read, so that a hive with many sibling
    // keys or values parses in linear time: the sub-keys of every key read so far, and
    // the value names of the current key.
    std::unordered_map<const CRegHiveNode*, std::unordered_map<std::wstring, CRegHiveNode*>> subKeys;
    // One set for the current key is enough: a key cannot be listed twice, so no later line can go
    // back to add values to an earlier one.
    std::unordered_set<std::wstring> currentValues;

    size_t pos = 0;
    size_t lineNo = 0;
    CRegHiveNode* current = &hive.m_root;
    // The second condition sends an empty text through the loop once, so that it fails the header
    // check instead of passing as an empty hive.
    while (pos < text.size() || lineNo == 0) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Steps over the line feed. After a last line without one, `pos` ends one past the size,
        // which only ends the loop.
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        if (lineNo == 1) {
            const std::string magic = std::string(KM_REG_HIVE_MAGIC) + " ";
            if (line.substr(0, magic.size()) != magic)
                return kmRegStatus::Error(ERROR_BADDB,
                                          where +
                                              " is not a Kelmarine registry hive (its first line is not "
                                              "\"" +
                                              magic + "<version>\"); the file was left as it is");
            const std::string_view digits = line.substr(magic.size());
            int version = 0;
            const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), version, 10);
            // The whole rest of the line must be the number: "1x" leaves a remainder and -1 or 0
            // falls below 1, so these are bad versions.
            if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size() ||
                version < 1)
                return fail(lineNo, "bad format version");
            // Versions below 1 are gone by now and the supported one is 1, so any other is higher,
            // as the message says. Raising the constant would break that for older files.
            if (version != KM_REG_HIVE_VERSION)
                return kmRegStatus::Error(
                    ERROR_BADDB, where + " has format version " + std::to_string(version) +
                                     ", newer than this program reads (" +
                                     std::to_string(KM_REG_HIVE_VERSION) + "); the file was left as it is");
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;

        std::vector<Token> tokens;
        std::string error;
        if (!Tokenize(line, tokens, error))
            return fail(lineNo, error);
        // A line of blanks gets this far, and the checks below read `tokens[0]`.
        if (tokens.empty())
            continue;
        if (tokens[0].quoted)
            return fail(lineNo, "a line starts with a word");

        if (tokens[0].word == "key") {
            if (tokens.size() < 2)
                return fail(lineNo, "a key line names the key's path");
            std::vector<std::wstring> path;
            for (size_t i = 1; i < tokens.size(); ++i) {
                if (!tokens[i].quoted || tokens[i].text.empty())
                    return fail(lineNo, "key names are quoted and not empty");
                path.push_back(tokens[i].text);
            }
            // Looks up every name but the last, starting at the root. A path of one name skips the
            // loop, and its parent is the root.
            CRegHiveNode* parent = &hive.m_root;
            for (size_t i = 0; parent && i + 1 < path.size(); ++i) {
                const auto keys = subKeys.find(parent);
                CRegHiveNode* next = nullptr;
                if (keys != subKeys.end()) {
                    const auto it = keys->second.find(kmRegFoldName(path[i]));
                    if (it != keys->second.end())
                        next = it->second;
                }
                // A key without sub-keys so far has no entry in `subKeys`, so `next` stays null
                // and ends the loop just as an unknown name does.
                parent = next;
            }
            if (!parent)
                return fail(lineNo, "key listed before its parent");
            auto& siblings = subKeys[parent];
            const std::wstring folded = kmRegFoldName(path.back());
            if (siblings.count(folded))
                return fail(lineNo, "key listed twice");
            parent->children.push_back(std::make_unique<CRegHiveNode>());
            // The map and `current` keep raw node pointers. Growing `children` moves only the
            // unique_ptrs, not the nodes, so these pointers stay valid.
            current = parent->children.back().get();
            current->name = path.back();
            siblings.emplace(folded, current);
            currentValues.clear();
            continue;
        }

        CRegHiveNode::Entry entry;
        if (!ParseValue(tokens, entry, error))
            return fail(lineNo, error);
        // insert reports false when the folded name is already there, so the look-up and the
        // record are one step.
        if (!currentValues.insert(kmRegFoldName(entry.name)).second)
            return fail(lineNo, "value listed twice in one key");
        current->values.push_back(std::move(entry));
    }
    return {};
}
