// The defining points of IGES points, curves and surfaces, in model space
// (each entity's transformation matrix applied).
#ifndef ZANITDI_IGES_GEOMETRY_H
#define ZANITDI_IGES_GEOMETRY_H

#include <string>
#include <unordered_map>
#include <vector>

#include "iges_document.h"

namespace zanitdi_iges {

// nu x nv points, point (i, j) at xyz[3 * (j * nu + i)]; a curve has
// nv = 1, a point nu = nv = 1.
struct Grid {
    std::vector<double> xyz;
    int nu = 0;
    int nv = 0;
};

// A rotation-and-translation matrix: x' = R x + T, stored R11 R12 R13 T1
// R21 ... T3 as in the transformation matrix entity (124).
struct Matrix {
    double m[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};

class GeometryReader {
public:
    explicit GeometryReader(const IgesDocument& doc);

    // The defining points of the entity at a directory index whose
    // parameters are given. Returns false with a reason when the entity
    // cannot be represented by points (a conic not in standard position,
    // a composite of one curve, a reference to an entity that is not a
    // curve or a surface). Throws IgesError for malformed data: counts
    // beyond the data, pointers to DE numbers that do not exist, pointer
    // cycles.
    bool Read(size_t index, const ParameterData& params, Grid* out, std::string* why);

private:
    bool ReadOwn(size_t index, const ParameterData& params, Grid* out, std::string* why, int depth);
    enum Want { kWantCurve, kWantSurface };  // a point counts as a curve
    bool ReadReferenced(long long pointer, size_t from, Want want, Grid* out, std::string* why, int depth);
    bool Curve(size_t index, const ParameterData& p, Grid* out, std::string* why, int depth);
    bool Surface(size_t index, const ParameterData& p, Grid* out, std::string* why, int depth);
    bool Boundary(long long pointer, size_t from, std::vector<double>* xyz, std::string* why, int depth);
    const Matrix& TransformChain(size_t index);
    void Charge(size_t index);
    // The directory index a pointer of entity `from` names; throws when
    // no entity has that DE number.
    int Resolve(long long pointer, size_t from) const;


    const IgesDocument& doc_;
    std::vector<unsigned char> active_;  // entities on the current reference path
    std::unordered_map<size_t, Matrix> chains_;   // transform entity -> composed chain
    std::unordered_map<size_t, int> chain_state_;  // 1 composing, 2 done
    int chain_depth_ = 0;
    // Parameter Data records read for referenced entities, against a
    // budget in proportion to the file: entities that name one another
    // many times over (a composite of twenty copies of a composite of
    // twenty copies ...) would otherwise take exponential time.
    long long work_left_ = 0;
    int top_de_ = 0;  // the entity being read
};

}  // namespace zanitdi_iges

#endif
