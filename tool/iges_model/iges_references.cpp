// Pointer fields by entity type.
#include "iges_references.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "iges_error.h"

namespace zanitdi_iges {
namespace {

// Collects the entities one entity points at; each counts once however
// often it is named.
class Counter {
public:
    Counter(const IgesDocument& doc, size_t index, std::vector<size_t>* targets)
        : entities_(doc.directory().size()), self_(index), de_(doc.directory()[index].de_number),
          targets_(*targets) {}
    ~Counter() {
        std::sort(targets_.begin(), targets_.end());
        targets_.erase(std::unique(targets_.begin(), targets_.end()), targets_.end());
    }
    Counter(const Counter&) = delete;
    Counter& operator=(const Counter&) = delete;

    // A pointer that must name an entity (0: none).
    void Exact(long long pointer) {
        if (pointer == 0) return;
        int k = DirectoryIndex(pointer < 0 ? -pointer : pointer, entities_);
        if (k < 0) throw IgesError(de_, "points at DE " + std::to_string(pointer) + ", which does not exist");
        Add(k);
    }

    // A value that may or may not be a pointer.
    void Maybe(long long value) {
        int k = DirectoryIndex(value < 0 ? -value : value, entities_);
        if (k >= 0) Add(k);
    }

private:
    void Add(int k) {
        if (static_cast<size_t>(k) != self_) targets_.push_back(static_cast<size_t>(k));
    }

    size_t entities_;
    size_t self_;
    int de_;
    std::vector<size_t>& targets_;
};


// The pointers from an entity to the geometry it is made of (a
// composite's constituents, a plane's bounding curve, the curves of ruled
// and swept surfaces, a curve on a surface's parts, a trimmed surface's
// base and boundaries), each given to f in order. False for a type that
// has none of these.
template <class F>
bool VisitGeometryPointers(const TokenList& t, int type, F f) {
    switch (type) {
        case 102:
            for (long long k = 0; k < IntegerAt(t, 1) && static_cast<size_t>(k) + 2 < t.size(); ++k)
                f(IntegerAt(t, 2 + static_cast<size_t>(k)));
            return true;
        case 108: f(IntegerAt(t, 5)); return true;
        case 118:
        case 120:
            f(IntegerAt(t, 1));
            f(IntegerAt(t, 2));
            return true;
        case 122: f(IntegerAt(t, 1)); return true;
        case 142:
            f(IntegerAt(t, 2));
            f(IntegerAt(t, 3));
            f(IntegerAt(t, 4));
            return true;
        case 144:
            f(IntegerAt(t, 1));
            f(IntegerAt(t, 4));
            for (long long k = 0; k < IntegerAt(t, 3) && static_cast<size_t>(k) + 5 < t.size(); ++k)
                f(IntegerAt(t, 5 + static_cast<size_t>(k)));
            return true;
        default: return false;
    }
}

}  // namespace

long long IntegerAt(const TokenList& t, size_t k) {
    if (k >= t.size()) return 0;
    if (t[k].kind == Token::kInteger) return t[k].integer;
    if (t[k].kind == Token::kReal && t[k].real == std::floor(t[k].real) && std::fabs(t[k].real) < 1e15)
        return static_cast<long long>(t[k].real);
    return 0;
}

namespace {

// Parameters beyond t[0], the type, that define an entity of a taken
// type; -1 when its counts are not plausible or the type is not taken.
long long DefiningCount(int type, const TokenList& t) {
    auto at = [&](size_t k) { return IntegerAt(t, k); };
    auto sane = [](long long n) { return n >= 0 && n < (1LL << 31); };
    switch (type) {
        case 116: return 4;
        case 100: return 7;
        case 104: return 11;
        case 110: return 6;
        case 106: {
            const long long ip = at(1), n = at(2);
            if (!sane(n)) return -1;
            return ip == 1 ? 3 + 2 * n : ip == 2 ? 2 + 3 * n : ip == 3 ? 2 + 6 * n : -1;
        }
        case 112: {
            const long long n = at(4);
            return sane(n) ? 4 + (n + 1) + 12 * n + 12 : -1;
        }
        case 126: {
            const long long k = at(1), m = at(2);
            if (!sane(k) || !sane(m)) return -1;
            return 6 + (k + m + 2) + (k + 1) + 3 * (k + 1) + 5;
        }
        case 102: return sane(at(1)) ? 1 + at(1) : -1;
        case 108: return 9;
        case 118:
        case 120:
        case 122: return 4;
        case 128: {
            const long long k1 = at(1), k2 = at(2), m1 = at(3), m2 = at(4);
            if (!sane(k1) || !sane(k2) || !sane(m1) || !sane(m2) || k1 > 65535 || k2 > 65535) return -1;
            const long long points = (k1 + 1) * (k2 + 1);
            return 9 + (k1 + m1 + 2) + (k2 + m2 + 2) + points + 3 * points + 4;
        }
        case 144: return sane(at(3)) ? 4 + at(3) : -1;
        default: return -1;
    }
}

}  // namespace

bool CarriesBackPointers(int type, const TokenList& t) {
    const long long defining = DefiningCount(type, t);
    if (defining < 0 || static_cast<unsigned long long>(defining) + 1 >= t.size()) return false;
    const size_t nv_at = static_cast<size_t>(defining) + 1;
    const long long nv = IntegerAt(t, nv_at);
    if (nv < 0 || static_cast<unsigned long long>(nv) > t.size()) return false;
    if (nv > 0) return true;
    const size_t np_at = nv_at + 1 + static_cast<size_t>(nv);
    return np_at < t.size() && IntegerAt(t, np_at) > 0;
}

void CountReferences(const IgesDocument& doc, size_t index, const ParameterData& params,
                     std::vector<int>* referenced) {
    std::vector<size_t> targets;
    ReferenceTargets(doc, index, params, &targets);
    for (size_t k : targets) {
        int& n = (*referenced)[k];
        if (n < INT_MAX) ++n;
    }
}

void ReferenceTargets(const IgesDocument& doc, size_t index, const ParameterData& params,
                      std::vector<size_t>* targets) {
    targets->clear();
    const DirectoryEntry& e = doc.directory()[index];
    const TokenList& t = params.tokens;
    Counter c(doc, index, targets);

    // Directory Entry fields that point at definitions.
    if (e.structure < 0) c.Maybe(e.structure);
    if (e.line_font < 0) c.Maybe(e.line_font);
    if (e.level < 0) c.Maybe(e.level);
    if (e.view > 0) c.Maybe(e.view);
    if (e.transform > 0) c.Maybe(e.transform);
    if (e.label_display > 0) c.Maybe(e.label_display);
    if (e.color < 0) c.Maybe(e.color);

    if (VisitGeometryPointers(t, e.type, [&](long long pointer) { c.Exact(pointer); })) return;
    switch (e.type) {
        // No pointers among the defining parameters; what follows them
        // points at associativities and properties, never at geometry.
        case 100:
        case 104:
        case 106:
        case 110:
        case 112:
        case 124:
        case 126:
        case 128:
        case 314: return;
        case 116: c.Exact(IntegerAt(t, 4)); return;
        case 402:
            // Groups: a count, then that many members.
            if (e.form == 1 || e.form == 7 || e.form == 14 || e.form == 15) {
                long long n = IntegerAt(t, 1);
                for (long long k = 0; k < n && static_cast<size_t>(k) + 2 < t.size(); ++k)
                    c.Maybe(IntegerAt(t, 2 + static_cast<size_t>(k)));
                return;
            }
            break;
        default: break;
    }
    for (size_t k = 1; k < t.size(); ++k)
        if (t[k].kind == Token::kInteger) c.Maybe(t[k].integer);
}

std::vector<size_t> SubordinateTargets(const IgesDocument& doc, size_t index, const ParameterData& params) {
    const DirectoryEntry& e = doc.directory()[index];
    const auto& t = params.tokens;
    std::vector<size_t> out;
    auto add = [&](long long pointer) {
        int k = DirectoryIndex(pointer, doc.directory().size());
        if (k >= 0 && static_cast<size_t>(k) != index) out.push_back(static_cast<size_t>(k));
    };
    VisitGeometryPointers(t, e.type, add);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace zanitdi_iges
