// Reading what the HTML report's page carries, for the tests and the
// report's fuzz target: a data block by its id, and base64 (the data
// blocks' and the browser's screenshots' encoding).
#ifndef ZANITDI_TESTS_SUPPORT_REPORT_PAGE_H
#define ZANITDI_TESTS_SUPPORT_REPORT_PAGE_H

#include <string>

namespace zanitdi_test {

// The text of the page's element with that id (a <script> data block);
// "" when there is none.
inline std::string PageBlock(const std::string& page, const std::string& id) {
    const size_t at = page.find("id=\"" + id + "\">");
    if (at == std::string::npos) return "";
    const size_t from = page.find('>', at) + 1;
    return page.substr(from, page.find("</script>", from) - from);
}

// Decodes base64; other characters are skipped. *all_base64, when given,
// tells whether every character was a base64 digit or '=' padding.
inline std::string DecodeBase64(const std::string& text, bool* all_base64 = nullptr) {
    std::string out;
    int bits = 0, value = 0;
    if (all_base64) *all_base64 = true;
    for (char c : text) {
        int d;
        if (c >= 'A' && c <= 'Z')
            d = c - 'A';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            d = c - '0' + 52;
        else if (c == '+')
            d = 62;
        else if (c == '/')
            d = 63;
        else {
            if (c != '=' && all_base64) *all_base64 = false;
            continue;
        }
        value = ((value << 6) | d) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace zanitdi_test

#endif
