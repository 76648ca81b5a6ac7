// Parameter access (iges_params.h).
#include "iges_params.h"

#include <cmath>

#include "iges_error.h"

namespace zanitdi_iges {

double Params::Real(size_t k) const {
    if (k > size()) return 0.0;
    const Token& t = t_[k];
    if (t.kind == Token::kString) Fail("parameter " + std::to_string(k) + " is a string, not a number");
    return t.real;
}

long long Params::Int(size_t k) const {
    if (k > size()) return 0;
    const Token& t = t_[k];
    if (t.kind == Token::kInteger || t.kind == Token::kEmpty) return t.integer;
    if (t.kind == Token::kReal && t.real == std::floor(t.real) && std::fabs(t.real) < 1e15)
        return static_cast<long long>(t.real);
    Fail("parameter " + std::to_string(k) + " is not an integer");
}

long long Params::Count(size_t k, long long stride, size_t before, const char* what) const {
    long long n = Int(k);
    if (n < 0) Fail(std::string("negative ") + what + " count " + std::to_string(n));
    long long room = static_cast<long long>(size()) - static_cast<long long>(before);
    if (room < 0 || n > room / stride)
        Fail(std::string(what) + " count " + std::to_string(n) + " exceeds the parameter data (" +
             std::to_string(size()) + " parameters)");
    return n;
}

void Params::Fail(const std::string& message) const { throw IgesError(de_, message); }

}  // namespace zanitdi_iges
