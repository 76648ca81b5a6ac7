// Access to one entity's Parameter Data, 1-based as IGES numbers the
// parameters. Omitted trailing parameters and empty ones read as 0, as
// IGES defaults them; a parameter of the wrong kind, or a count that the
// data cannot hold, throws IgesError naming the entity.
#ifndef ZANITDI_IGES_PARAMS_H
#define ZANITDI_IGES_PARAMS_H

#include <cstddef>
#include <string>

#include "iges_document.h"

namespace zanitdi_iges {

class Params {
public:
    Params(const ParameterData& p, int de_number) : t_(p.tokens), de_(de_number) {}

    size_t size() const { return t_.size() - 1; }
    double Real(size_t k) const;
    long long Int(size_t k) const;
    // A count of items, each `stride` parameters long, that start after
    // parameter `before`: all of them must be present.
    long long Count(size_t k, long long stride, size_t before, const char* what) const;
    [[noreturn]] void Fail(const std::string& message) const;

private:
    const TokenList& t_;
    int de_;
};

}  // namespace zanitdi_iges

#endif
