// Reading the Global section's values and an entity's parameters.
#include "iges_document.h"

#include "iges_error.h"

namespace zanitdi_iges {
namespace {

constexpr size_t kGlobalColumns = 72;
constexpr size_t kParameterColumns = 64;
constexpr size_t kResolutionParameter = 19;

}  // namespace

IgesDocument::IgesDocument(std::string bytes) : records_(std::move(bytes)) {
    std::string global;
    for (const Record& r : records_.global()) global += records_.Columns(r, 1, kGlobalColumns);
    std::vector<Token> g = TokenizeGlobal(global, &param_delim_, &record_delim_);
    if (g.size() >= kResolutionParameter) {
        const Token& t = g[kResolutionParameter - 1];
        if (t.kind == Token::kReal || t.kind == Token::kInteger) {
            if (t.real < 0.0) throw IgesError(0, "Global section: the resolution (parameter 19) is negative");
            resolution_ = t.real;
        } else if (t.kind == Token::kString) {
            throw IgesError(0, "Global section: the resolution (parameter 19) is not a number");
        }
    }
    directory_ = ReadDirectory(records_);
}

void IgesDocument::Parameters(size_t index, ParameterData* out) const {
    const DirectoryEntry& e = directory_[index];
    const std::vector<Record>& p = records_.parameters();
    std::string_view text;
    const size_t first = static_cast<size_t>(e.pd_first) - 1;
    if (e.pd_count == 1) {
        text = records_.Columns(p[first], 1, kParameterColumns);
    } else {
        out->joined.clear();
        for (size_t k = 0; k < static_cast<size_t>(e.pd_count); ++k)
            out->joined += records_.Columns(p[first + k], 1, kParameterColumns);
        text = out->joined;
    }
    std::string error;
    if (!Tokenize(text, param_delim_, record_delim_, &out->tokens, &error))
        throw IgesError(e.de_number, "parameter data: " + error);
    const Token& type = out->tokens.front();
    if (type.kind != Token::kInteger || type.integer != e.type)
        throw IgesError(e.de_number, "the parameter data does not begin with the entity type " +
                                         std::to_string(e.type));
}

}  // namespace zanitdi_iges
