#include "terminal_text.h"

#include <cstdio>

#include "utf8.h"

namespace zanitdi_tool {
namespace {

void AppendEscape(unsigned char c, std::string* out) {
    switch (c) {
        case '\n': *out += "\\n"; return;
        case '\r': *out += "\\r"; return;
        case '\t': *out += "\\t"; return;
        default: break;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    *out += buf;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Whether bytes[i] begins U+0080-U+009F in UTF-8 (0xC2 0x80-0x9F).
bool IsUtf8C1(std::string_view bytes, size_t i) {
    return static_cast<unsigned char>(bytes[i]) == 0xC2 && i + 1 < bytes.size() &&
           static_cast<unsigned char>(bytes[i + 1]) >= 0x80 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F;
}

}  // namespace

std::string TerminalText(std::string_view text, bool keep_line_ends) {
    std::string out;
    out.reserve(text.size());
    const std::string whole(text);
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' && keep_line_ends) {
            out += '\n';
            ++i;
        } else if (IsControl(c)) {
            AppendEscape(c, &out);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (IsUtf8C1(text, i)) {
            AppendEscape(c, &out);
            AppendEscape(static_cast<unsigned char>(text[i + 1]), &out);
            i += 2;
        } else if (const size_t n = Utf8SequenceAt(whole, i)) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            // A byte outside UTF-8: Latin-1 text is kept, a C1 control is not
            // (0x9B is CSI to an 8-bit terminal).
            if (c <= 0x9F)
                AppendEscape(c, &out);
            else
                out += static_cast<char>(c);
            ++i;
        }
    }
    return out;
}

TerminalSafeBuffer::int_type TerminalSafeBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

// Each piece is made safe on its own: a C1 control split between two
// pieces arrives as 0xC2 and a stray 0x80-0x9F byte, which is escaped.
std::streamsize TerminalSafeBuffer::xsputn(const char* s, std::streamsize n) {
    const std::string safe = TerminalText(std::string_view(s, static_cast<size_t>(n)), true);
    if (target_->sputn(safe.data(), static_cast<std::streamsize>(safe.size())) !=
        static_cast<std::streamsize>(safe.size()))
        return 0;
    return n;
}

int TerminalSafeBuffer::sync() { return target_->pubsync(); }

}  // namespace zanitdi_tool
