// Free-format parameters of the Global and Parameter Data sections.
#ifndef ZANITDI_IGES_TOKENS_H
#define ZANITDI_IGES_TOKENS_H

#include <string>
#include <string_view>
#include <vector>

namespace zanitdi_iges {

struct Token {
    enum Kind { kEmpty, kInteger, kReal, kString };
    Kind kind = kEmpty;
    long long integer = 0;  // kInteger
    double real = 0.0;      // kInteger and kReal: the value as a double
    std::string_view text;  // kString: the Hollerith text
};

// Splits text into parameters separated by param_delim up to the first
// record_delim outside a Hollerith string. Strings point into text.
// Returns false with a reason in *error when the text is malformed: a
// number that does not parse or is out of range, a Hollerith string that
// runs past the text, or no record delimiter. A non-empty *out on failure
// holds the parameters read so far.
bool Tokenize(std::string_view text, char param_delim, char record_delim, std::vector<Token>* out,
              std::string* error);

// Splits the Global section's text: its first two parameters name the
// delimiters (empty for the defaults ',' and ';'). Throws IgesError.
std::vector<Token> TokenizeGlobal(std::string_view text, char* param_delim, char* record_delim);

}  // namespace zanitdi_iges

#endif
