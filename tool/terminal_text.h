// Text taken from a file (a name, a Global parameter, a value) on its way
// to a terminal: control characters never reach it raw, so a crafted file
// cannot move the cursor, recolour the screen or retitle the window.
#ifndef ZANITDI_TOOL_TERMINAL_TEXT_H
#define ZANITDI_TOOL_TERMINAL_TEXT_H

#include <streambuf>
#include <string>
#include <string_view>

namespace zanitdi_tool {

// text with every C0 control character, DEL and C1 control (a stray byte
// 0x80-0x9F, or U+0080-U+009F in UTF-8) written as \n, \r, \t or \xHH
// (for a C1 code point in UTF-8, each of its two bytes); a backslash stays
// as it is. With keep_line_ends, '\n' passes through as a line end. Every
// other byte is kept, UTF-8 and Latin-1 text alike.
std::string TerminalText(std::string_view text, bool keep_line_ends = false);

// A stream buffer that passes what it is given on to another with
// TerminalText(..., true): put in front of std::cerr, it makes every
// message safe, whatever it quotes from a file.
class TerminalSafeBuffer : public std::streambuf {
public:
    explicit TerminalSafeBuffer(std::streambuf* target) : target_(target) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    std::streambuf* target_;
};

}  // namespace zanitdi_tool

#endif
