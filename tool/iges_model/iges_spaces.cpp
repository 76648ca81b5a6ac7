// Spaces from the entity use flags and the pointers that reach each
// entity: the seeds (the entities that an entity places in another space)
// and then everything an entity of another space is made of.
#include "iges_spaces.h"

#include "iges_error.h"
#include "iges_references.h"

namespace zanitdi_iges {
namespace {

// The space that an entity's use flag gives it.
Space OfUseFlag(int entity_use) {
    switch (entity_use) {
        case 1: return Space::kDrawing;
        case 2: return Space::kDefinition;
        case 5: return Space::kParameter;
        default: return Space::kModel;
    }
}

// Calls f(pointer, space) for each entity that the entity places in
// another space than its own: kModel in the call means "the holder's own".
// Counts that overrun the parameters stop at their end.
template <class F>
void VisitPlaced(const TokenList& t, int type, int form, F f) {
    auto count = [&](size_t k) {
        const long long n = IntegerAt(t, k);
        return n < 0 ? 0 : n;
    };
    switch (type) {
        case 142: f(IntegerAt(t, 3), Space::kParameter); break;
        case 141: {
            // Surface, then per curve: model-space curve, sense, K, and K
            // parameter-space curves.
            size_t k = 5;
            for (long long c = 0; c < count(4) && k + 2 < t.size(); ++c) {
                f(IntegerAt(t, k), Space::kModel);
                const long long curves = count(k + 2);
                k += 3;
                for (long long p = 0; p < curves && k < t.size(); ++p, ++k)
                    f(IntegerAt(t, k), Space::kParameter);
            }
            break;
        }
        case 508: {
            // Per edge: type, edge list, index, orientation, K, and K pairs
            // of an isoparametric flag and a parameter-space curve.
            size_t k = 2;
            for (long long e = 0; e < count(1) && k + 4 < t.size(); ++e) {
                f(IntegerAt(t, k + 1), Space::kModel);
                const long long curves = count(k + 4);
                k += 5;
                for (long long p = 0; p < curves && k + 1 < t.size(); ++p, k += 2)
                    f(IntegerAt(t, k + 1), Space::kParameter);
            }
            break;
        }
        case 308:
        case 320: {
            // Depth, name, N and N members; a network definition then its
            // type flag, designator, text template, M and M connect points.
            const long long n = count(3);
            for (long long m = 0; m < n && static_cast<size_t>(m) + 4 < t.size(); ++m)
                f(IntegerAt(t, 4 + static_cast<size_t>(m)), Space::kDefinition);
            if (type == 320) {
                const size_t after = 4 + static_cast<size_t>(n);
                f(IntegerAt(t, after + 2), Space::kDefinition);
                const long long points = count(after + 3);
                for (long long p = 0; p < points && after + 4 + static_cast<size_t>(p) < t.size(); ++p)
                    f(IntegerAt(t, after + 4 + static_cast<size_t>(p)), Space::kDefinition);
            }
            break;
        }
        case 404: {
            // N views of a pointer and an origin (form 1: and an angle),
            // then M annotation entities.
            const size_t per_view = form == 1 ? 4 : 3;
            const long long views = count(1);
            const unsigned long long at = 2 + static_cast<unsigned long long>(views) * per_view;
            if (at >= t.size()) break;
            const long long notes = count(at);
            for (long long m = 0; m < notes && at + 1 + static_cast<size_t>(m) < t.size(); ++m)
                f(IntegerAt(t, at + 1 + static_cast<size_t>(m)), Space::kDrawing);
            break;
        }
        case 510:
            // A face: its surface and its loops, which carry their own
            // parameter-space curves.
            f(IntegerAt(t, 1), Space::kModel);
            for (long long l = 0; l < count(2) && static_cast<size_t>(l) + 4 < t.size(); ++l)
                f(IntegerAt(t, 4 + static_cast<size_t>(l)), Space::kModel);
            break;
        default: break;
    }
}

bool Places(int type) {
    return type == 142 || type == 141 || type == 508 || type == 308 || type == 320 || type == 404;
}

}  // namespace

const char* SpaceName(Space space) {
    switch (space) {
        case Space::kParameter: return "parameter space";
        case Space::kDefinition: return "definition space";
        case Space::kDrawing: return "drawing space";
        default: return "model space";
    }
}

std::vector<Space> EntitySpaces(const IgesDocument& doc) {
    const std::vector<DirectoryEntry>& dir = doc.directory();
    std::vector<Space> space(dir.size(), Space::kModel);
    std::vector<size_t> work;
    auto place = [&](long long pointer, Space s) {
        const int k = DirectoryIndex(pointer < 0 ? -pointer : pointer, dir.size());
        if (k < 0 || s == Space::kModel || space[static_cast<size_t>(k)] != Space::kModel) return;
        space[static_cast<size_t>(k)] = s;
        work.push_back(static_cast<size_t>(k));
    };
    ParameterData params;
    auto read = [&](size_t index) {
        try {
            doc.Parameters(index, &params);
            return true;
        } catch (const IgesError&) {
            return false;  // the loader names it
        }
    };
    for (size_t index = 0; index < dir.size(); ++index) {
        const Space own = OfUseFlag(dir[index].entity_use);
        if (own != Space::kModel && space[index] == Space::kModel) {
            space[index] = own;
            work.push_back(index);
        }
        if (!Places(dir[index].type) || !read(index)) continue;
        VisitPlaced(params.tokens, dir[index].type, dir[index].form, place);
    }
    // What an entity of another space is made of, or places, is in that
    // space too, unless it is placed in yet another.
    while (!work.empty()) {
        const size_t index = work.back();
        work.pop_back();
        const Space s = space[index];
        if (!read(index)) continue;
        for (size_t part : SubordinateTargets(doc, index, params))
            place(static_cast<long long>(dir[part].de_number), s);
        VisitPlaced(params.tokens, dir[index].type, dir[index].form, [&](long long pointer, Space placed) {
            place(pointer, placed == Space::kModel ? s : placed);
        });
    }
    doc.RestartReading();
    return space;
}

}  // namespace zanitdi_iges
