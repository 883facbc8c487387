// The text form GSettings tools use for a list of strings.
#include "platform/gnome/StringListText.h"

#include <cctype>

namespace ostrel::StringListText {

namespace {

// Converts between a list of strings and GVariant text such as ['a', 'b']. parse() drives a small
// Reader whose position only moves forward, and accepts the text only if the whole of it is one
// list; a mismatch gives nothing rather than a partial list. format() writes the same form with
// single quotes and only escapes the reader knows, so that its output can be read back.
class Reader {
public:
    explicit Reader(std::string_view text) : text(text) {}

    void skipSpace() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
    }
    // Leading space is consumed even when the word is absent, but the word itself only on a match,
    // so a caller can try one alternative after another.
    bool take(std::string_view word) {
        skipSpace();
        if (text.substr(at, word.size()) != word) return false;
        at += word.size();
        return true;
    }
    bool atEnd() {
        skipSpace();
        return at == text.size();
    }
    // A quoted string with the escapes the tools write (\\, \', \", \n, \t); other escapes are
    // refused rather than guessed at.
    std::optional<std::string> quoted() {
        skipSpace();
        if (at >= text.size() || (text[at] != '\'' && text[at] != '"')) return std::nullopt;
        const char quote = text[at++];
        std::string value;
        while (at < text.size()) {
            const char ch = text[at++];
            // Only the kind of quote that opened the string closes it, so "it's" in double quotes
            // needs no escape.
            if (ch == quote) return value;
            if (ch != '\\') {
                value += ch;
                continue;
            }
            if (at >= text.size()) return std::nullopt;
            switch (const char escaped = text[at++]) {
                case '\\':
                case '\'':
                case '"':
                    value += escaped;
                    break;
                case 'n':
                    value += '\n';
                    break;
                case 't':
                    value += '\t';
                    break;
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }

private:
    std::string_view text;
    std::size_t at = 0;
};

}  // namespace

std::optional<std::vector<std::string>> parse(std::string_view text) {
    Reader reader(text);
    reader.take("@as");
    if (!reader.take("[")) return std::nullopt;
    std::vector<std::string> items;
    if (reader.take("]")) return reader.atEnd() ? std::optional(items) : std::nullopt;
    while (true) {
        auto item = reader.quoted();
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
        if (reader.take("]")) break;
        // After a comma another string must follow, so ['a',] is refused.
        if (!reader.take(",")) return std::nullopt;
    }
    if (!reader.atEnd()) return std::nullopt;
    return items;
}

std::string format(const std::vector<std::string>& items) {
    // An empty list has no element to tell its type from, so the type is written out.
    if (items.empty()) return "@as []";
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += '\'';
        for (const char ch : items[i]) {
            // Only the backslash is added here; the character itself follows below, so it's
            // becomes 'it\'s'.
            if (ch == '\\' || ch == '\'') text += '\\';
            if (ch == '\n') {
                text += "\\n";
                continue;
            }
            if (ch == '\t') {
                text += "\\t";
                continue;
            }
            text += ch;
        }
        text += '\'';
    }
    return text + "]";
}

}  // namespace ostrel::StringListText
