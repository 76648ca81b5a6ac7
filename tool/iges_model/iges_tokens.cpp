// Tokenizer for IGES free-format parameters.
#include "iges_tokens.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "iges_error.h"

namespace zanitdi_iges {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An integer: optional sign and digits only.
bool ParseInteger(std::string_view s, long long* value) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (!IsDigit(s[i])) return false;
        if (v > (9000000000000000000LL - 9) / 10) return false;  // far beyond any IGES integer
        v = v * 10 + (s[i] - '0');
    }
    *value = negative ? -v : v;
    return true;
}

// A real: sign, digits with at most one point, an optional E or D exponent.
bool ParseReal(std::string_view s, double* value) {
    char buf[96];
    if (s.empty() || s.size() >= sizeof buf) return false;
    size_t n = 0;
    size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        if (s[0] == '-') buf[n++] = '-';
        ++i;
    }
    bool mantissa_digit = false, point = false, exponent = false, exponent_digit = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (IsDigit(c)) {
            (exponent ? exponent_digit : mantissa_digit) = true;
        } else if (c == '.' && !point && !exponent) {
            point = true;
        } else if ((c == 'E' || c == 'e' || c == 'D' || c == 'd') && !exponent && mantissa_digit) {
            exponent = true;
            c = 'E';
            if (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
                buf[n++] = c;
                c = s[++i];
            }
        } else {
            return false;
        }
        buf[n++] = c;
    }
    if (!mantissa_digit || (exponent && !exponent_digit)) return false;
    double v = 0.0;
    auto result = std::from_chars(buf, buf + n, v);
    if (result.ec != std::errc() || result.ptr != buf + n || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

bool Tokenize(std::string_view text, char param_delim, char record_delim, std::vector<Token>* out,
              std::string* error) {
    out->clear();
    size_t pos = 0;
    const size_t size = text.size();
    for (;;) {
        while (pos < size && IsBlank(text[pos])) ++pos;
        if (pos >= size) {
            *error = "the parameters have no record delimiter";
            return false;
        }
        Token token;
        // A Hollerith string: a count, H, then exactly that many characters.
        size_t digits_end = pos;
        while (digits_end < size && IsDigit(text[digits_end])) ++digits_end;
        if (digits_end > pos && digits_end < size && (text[digits_end] == 'H' || text[digits_end] == 'h')) {
            long long count = 0;
            if (!ParseInteger(text.substr(pos, digits_end - pos), &count) ||
                count > static_cast<long long>(size - digits_end - 1)) {
                *error = "a string (nH) runs past the parameter data";
                return false;
            }
            token.kind = Token::kString;
            token.text = text.substr(digits_end + 1, static_cast<size_t>(count));
            pos = digits_end + 1 + static_cast<size_t>(count);
            while (pos < size && IsBlank(text[pos])) ++pos;
            if (pos >= size) {
                *error = "the parameters have no record delimiter";
                return false;
            }
            if (text[pos] != param_delim && text[pos] != record_delim) {
                *error = "a string (nH) is followed by text before the next delimiter";
                return false;
            }
        } else {
            size_t end = pos;
            while (end < size && text[end] != param_delim && text[end] != record_delim) ++end;
            if (end >= size) {
                *error = "the parameters have no record delimiter";
                return false;
            }
            std::string_view field = Trim(text.substr(pos, end - pos));
            if (!field.empty()) {
                if (ParseInteger(field, &token.integer)) {
                    token.kind = Token::kInteger;
                    token.real = static_cast<double>(token.integer);
                } else if (ParseReal(field, &token.real)) {
                    token.kind = Token::kReal;
                } else {
                    *error = "'" + std::string(field.substr(0, 40)) + "' is not a number";
                    return false;
                }
            }
            pos = end;
        }
        out->push_back(token);
        if (text[pos] == record_delim) return true;
        ++pos;  // past the parameter delimiter
    }
}

std::vector<Token> TokenizeGlobal(std::string_view text, char* param_delim, char* record_delim) {
    // Parameters 1 and 2 are either empty or 1H followed by the character.
    char delims[2] = {',', ';'};
    size_t pos = 0;
    for (int k = 0; k < 2; ++k) {
        while (pos < text.size() && IsBlank(text[pos])) ++pos;
        if (pos + 3 <= text.size() && text[pos] == '1' && (text[pos + 1] == 'H' || text[pos + 1] == 'h')) {
            delims[k] = text[pos + 2];
            pos += 3;
            while (pos < text.size() && IsBlank(text[pos])) ++pos;
        }
        char c = delims[k];
        if (IsDigit(c) || IsBlank(c) || c == '+' || c == '-' || c == '.' || c == 'H' || c == 'h' ||
            c == 'E' || c == 'e' || c == 'D' || c == 'd' || (k == 1 && c == delims[0]))
            throw IgesError(0, "Global section: unusable delimiter '" + std::string(1, c) + "'");
        // After parameter 1 comes the parameter delimiter; after parameter
        // 2 the parameter delimiter too, or the record delimiter at once.
        if (pos >= text.size()) throw IgesError(0, "Global section: truncated");
        if (text[pos] == delims[0]) {
            ++pos;
        } else if (k == 1 && text[pos] == delims[1]) {
            return {};
        } else {
            throw IgesError(0, "Global section: parameter " + std::to_string(k + 1) +
                                   " does not name a delimiter");
        }
    }
    std::vector<Token> tokens;
    std::string error;
    if (!Tokenize(text.substr(pos), delims[0], delims[1], &tokens, &error))
        throw IgesError(0, "Global section: " + error);
    // Parameters 1 and 2 head the list, so that tokens[k - 1] is parameter k.
    Token first, second;
    first.kind = second.kind = Token::kString;
    tokens.insert(tokens.begin(), {first, second});
    *param_delim = delims[0];
    *record_delim = delims[1];
    return tokens;
}

}  // namespace zanitdi_iges
