// The in-memory model database of the core services stand-in: its
// storage of entities and forms. The builder interface of
// zanitcore_model.h is in model_api.cpp, the operations that the library
// calls in model_operations.cpp.
#include "model_db.h"

#include "geometry/knot_vector.h"
#include "large_blocks.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>

namespace zcore {

ModelDb& Model() {
    static ModelDb* model = new ModelDb();
    return *model;
}

void* AllocateBlock(size_t bytes) {
    void* block = AllocateLarge(bytes);
    if (!block) throw std::bad_alloc();
    return block;
}

void FreeBlock(void* block) { ReleaseLarge(block); }

Entity* ModelDb::Find(int id) {
    if (id < 1 || static_cast<size_t>(id) > entities.size()) return nullptr;
    return &entities[static_cast<size_t>(id) - 1];
}

namespace {

bool AllFinite(const double* v, size_t n) {
    for (size_t k = 0; k < n; ++k)
        if (!std::isfinite(v[k])) return false;
    return true;
}

}  // namespace

bool ModelDb::StoreForm(int dimensions, const int degree[2], const int n[2], const double* knots_u,
                        const double* knots_v, const double* weight_values, const double* xyz, Form* form) {
    const double* knot_in[2] = {knots_u, knots_v};
    size_t count = 1;
    for (int d = 0; d < dimensions; ++d) {
        // Sizes stay far below what an int can count, also as knot counts.
        if (degree[d] < 1 || n[d] < 1 || degree[d] >= INT_MAX / 4 || n[d] > INT_MAX / 4 - degree[d] ||
            n[d] < degree[d] + 1 || !knot_in[d])
            return false;
        if (!geometry::IsClampedKnotVector(knot_in[d], n[d], degree[d])) return false;
        count *= static_cast<size_t>(n[d]);
    }
    if (count > static_cast<size_t>(INT_MAX) / 3 || !xyz || !AllFinite(xyz, 3 * count)) return false;
    if (weight_values) {
        for (size_t k = 0; k < count; ++k)
            if (!(weight_values[k] > 0.0) || !std::isfinite(weight_values[k])) return false;
    }
    Form f;
    for (int d = 0; d < dimensions; ++d) {
        f.degree[d] = degree[d];
        f.n[d] = n[d];
    }
    // The form's knots: along u, then along v (0, 1 for a curve).
    const size_t along_u = static_cast<size_t>(n[0] + degree[0] + 1);
    const size_t along_v = dimensions == 1 ? 2 : static_cast<size_t>(n[1] + degree[1] + 1);
    const double unit[2] = {0.0, 1.0};
    const double* v_knots = dimensions == 1 ? unit : knot_in[1];
    const size_t knot_count = along_u + along_v;
    if (last_knots != kNoWeights && last_knot_count == knot_count &&
        std::memcmp(knots.data() + last_knots, knot_in[0], along_u * sizeof(double)) == 0 &&
        std::memcmp(knots.data() + last_knots + along_u, v_knots, along_v * sizeof(double)) == 0) {
        f.knots = last_knots;
    } else {
        f.knots = knots.size();
        knots.insert(knots.end(), knot_in[0], knot_in[0] + along_u);
        knots.insert(knots.end(), v_knots, v_knots + along_v);
        last_knots = f.knots;
        last_knot_count = knot_count;
    }
    // Weights that are all equal make no rational form: the weights of a
    // form matter only up to a common factor.
    bool rational = false;
    for (size_t k = 1; weight_values && k < count; ++k)
        if (weight_values[k] != weight_values[0]) rational = true;
    if (rational) {
        f.weights = weights.size();
        weights.insert(weights.end(), weight_values, weight_values + count);
    }
    f.points = coordinates.Append(xyz, 3 * count);
    *form = f;
    return true;
}

int ModelDb::AddEntity(EntityKind kind, const Form& form) {
    Entity& e = entities.emplace_back();
    e.kind = kind;
    e.geom_class = kind == EntityKind::kPoint ? 0 : kind == EntityKind::kCurve ? 2 : 4;
    e.set_finite(form.finite);
    if (kind == EntityKind::kPoint && form.Count() == 1) {
        e.set_point_place(form.points);
    } else {
        Shape& shape = shapes.emplace_back();
        shape.form = form;
        e.set_shape(&shape);
    }
    return static_cast<int>(entities.size());
}

Shape& ModelDb::ShapeOf(Entity& e) {
    if (Shape* s = e.shape()) return *s;
    const Form point = FormOf(e);
    Shape& shape = shapes.emplace_back();
    shape.form = point;
    e.set_shape(&shape);
    return shape;
}

const PartList& Entity::parts() const {
    static const PartList none;
    return shape() ? shape()->parts : none;
}

size_t ModelDb::UnitKnots() {
    if (unit_knots == kNoWeights) {
        unit_knots = knots.size();
        knots.insert(knots.end(), {0.0, 1.0, 0.0, 1.0});
    }
    return unit_knots;
}

int ModelDb::Add(EntityKind kind, const double* xyz, int nu, int nv) {
    if (nu < 1 || nv < 1 || !xyz) return -1;
    const size_t points = static_cast<size_t>(nu) * static_cast<size_t>(nv);
    // Ids are ints, and no grid may outgrow what an int can count.
    if (points > static_cast<size_t>(INT_MAX) / 3 || entities.size() >= static_cast<size_t>(INT_MAX)) return -1;
    Form f;
    f.n[0] = nu;
    f.n[1] = nv;
    if (points == 1) {
        // A single point (degree 0 both ways, whatever its kind).
        f.knots = UnitKnots();
        f.points = coordinates.Append(xyz, 3);
        f.finite = AllFinite(xyz, 3);
        return AddEntity(kind, f);
    }
    f.knots = knots.size();
    // Degree 1 with the knots 0, 0, 1, 2, ..., n - 2, n - 1, n - 1: whole
    // numbers, so that every such knot vector maps exactly onto [0, 1].
    for (int d = 0; d < 2; ++d) {
        const int count = f.n[d];
        f.degree[d] = kind == EntityKind::kPoint || count == 1 ? 0 : 1;
        if (f.degree[d] == 0) {
            knots.insert(knots.end(), {0.0, 1.0});
            continue;
        }
        knots.push_back(0.0);
        for (int k = 0; k < count; ++k) knots.push_back(k);
        knots.push_back(count - 1);
    }
    // A grid of the same size as the last one shares its knots.
    const size_t knot_count = knots.size() - f.knots;
    if (last_knots != kNoWeights && last_knot_count == knot_count &&
        std::memcmp(knots.data() + last_knots, knots.data() + f.knots, knot_count * sizeof(double)) == 0) {
        knots.resize(f.knots);
        f.knots = last_knots;
    } else {
        last_knots = f.knots;
        last_knot_count = knot_count;
    }
    f.points = coordinates.Append(xyz, 3 * points);
    f.finite = AllFinite(xyz, 3 * points);
    return AddEntity(kind, f);
}

int Entity::Attribute(int number) const {
    for (int k = 0; k < attribute_count_; ++k)
        if (attribute_number_[k] == number) return attribute_value_[k];
    const Shape* s = shape();
    if (s && s->more_attributes)
        for (const auto& a : *s->more_attributes)
            if (a.first == number) return a.second;
    return 0;
}

void ModelDb::SetAttribute(Entity& e, int number, int value) {
    for (int k = 0; k < e.attribute_count_; ++k) {
        if (e.attribute_number_[k] == number) {
            e.attribute_value_[k] = value;
            return;
        }
    }
    if (e.attribute_count_ < Entity::kInlineAttributes) {
        e.attribute_number_[e.attribute_count_] = number;
        e.attribute_value_[e.attribute_count_] = value;
        ++e.attribute_count_;
        return;
    }
    auto& more = ShapeOf(e).more_attributes;
    if (!more) more = std::make_unique<std::vector<std::pair<int, int>>>();
    for (auto& a : *more) {
        if (a.first == number) {
            a.second = value;
            return;
        }
    }
    more->emplace_back(number, value);
}

}  // namespace zcore
