// The in-memory model database of the core services stand-in: storage,
// the builder interface of zanitcore_model.h, and the model operations
// that the library calls.
#include "model_db.h"
#include "test_state.h"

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

void FreeBlock(void* block) { std::free(block); }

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
    e.form = form;
    return static_cast<int>(entities.size());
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
    f.points = coordinates.Append(xyz, 3 * points);
    f.finite = AllFinite(xyz, 3 * points);
    return AddEntity(kind, f);
}

int Entity::Attribute(int number) const {
    for (int k = 0; k < attribute_count_; ++k)
        if (attribute_number_[k] == number) return attribute_value_[k];
    if (more_attributes_)
        for (const auto& a : *more_attributes_)
            if (a.first == number) return a.second;
    return 0;
}

void Entity::SetAttribute(int number, int value) {
    for (int k = 0; k < attribute_count_; ++k) {
        if (attribute_number_[k] == number) {
            attribute_value_[k] = value;
            return;
        }
    }
    if (attribute_count_ < kInlineAttributes) {
        attribute_number_[attribute_count_] = number;
        attribute_value_[attribute_count_] = value;
        ++attribute_count_;
        return;
    }
    if (!more_attributes_) more_attributes_ = std::make_unique<std::vector<std::pair<int, int>>>();
    for (auto& a : *more_attributes_) {
        if (a.first == number) {
            a.second = value;
            return;
        }
    }
    more_attributes_->emplace_back(number, value);
}

}  // namespace zcore

using zcore::Controls;
using zcore::Entity;
using zcore::EntityKind;
using zcore::Model;
using zcore::Trace;

namespace {

// The error that a test asked an operation to report for the id, or 0.
int InjectedError(const std::unordered_map<int, int>& errors, int id) {
    if (errors.empty()) return 0;
    auto it = errors.find(id);
    return it == errors.end() ? 0 : it->second;
}

}  // namespace

extern "C" {

void zmdb_clear(void) {
    zcore::ModelDb& m = Model();
    m.entities.clear();
    m.entities.shrink_to_fit();
    m.coordinates.clear();
    for (std::vector<double>* v : {&m.knots, &m.weights, &m.numbers}) {
        v->clear();
        v->shrink_to_fit();
    }
    m.tolerance = 0.0;
    m.unit_knots = zcore::kNoWeights;
    m.last_knots = zcore::kNoWeights;
    m.last_knot_count = 0;
}

void zmdb_set_tolerance(double tolerance) { Model().tolerance = tolerance; }
double zmdb_tolerance(void) { return Model().tolerance; }

int zmdb_add_point(double x, double y, double z) {
    const double xyz[3] = {x, y, z};
    return Model().Add(EntityKind::kPoint, xyz, 1, 1);
}

int zmdb_add_curve(const double* xyz, int npoints) { return Model().Add(EntityKind::kCurve, xyz, npoints, 1); }

int zmdb_add_surface(const double* xyz, int nu, int nv) {
    return Model().Add(EntityKind::kSurface, xyz, nu, nv);
}

int zmdb_add_bspline_curve(int degree, int ncp, const double* knots, const double* weights, const double* xyz) {
    zcore::ModelDb& m = Model();
    if (m.entities.size() >= static_cast<size_t>(INT_MAX)) return -1;
    const int degrees[2] = {degree, 0}, counts[2] = {ncp, 1};
    zcore::Form f;
    if (!m.StoreForm(1, degrees, counts, knots, nullptr, weights, xyz, &f)) return -1;
    return m.AddEntity(EntityKind::kCurve, f);
}

int zmdb_add_bspline_surface(int degree_u, int degree_v, int nu, int nv, const double* knots_u,
                             const double* knots_v, const double* weights, const double* xyz) {
    zcore::ModelDb& m = Model();
    if (m.entities.size() >= static_cast<size_t>(INT_MAX)) return -1;
    const int degrees[2] = {degree_u, degree_v}, counts[2] = {nu, nv};
    zcore::Form f;
    if (!m.StoreForm(2, degrees, counts, knots_u, knots_v, weights, xyz, &f)) return -1;
    return m.AddEntity(EntityKind::kSurface, f);
}

int zmdb_add_defined(int geom_class, const double* numbers, int n) {
    zcore::ModelDb& m = Model();
    if (geom_class < 1 || geom_class > 4 || n < 0 || (n > 0 && !numbers) ||
        m.entities.size() >= static_cast<size_t>(INT_MAX))
        return -1;
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(numbers[k])) return -1;
    zcore::Form none;
    none.n[0] = none.n[1] = 0;
    none.points = m.coordinates.End();
    none.knots = m.knots.size();
    const int id = m.AddEntity(EntityKind::kDefined, none);
    Entity& e = m.entities.back();
    e.geom_class = geom_class;
    e.numbers = m.numbers.size();
    e.number_count = n;
    if (n > 0) m.numbers.insert(m.numbers.end(), numbers, numbers + n);
    return id;
}

int zmdb_add_part_curve(int id, int degree, int ncp, const double* knots, const double* weights,
                        const double* xyz) {
    zcore::ModelDb& m = Model();
    Entity* e = m.Find(id);
    if (!e) return -1;
    const int degrees[2] = {degree, 0}, counts[2] = {ncp, 1};
    zcore::Form f;
    if (!m.StoreForm(1, degrees, counts, knots, nullptr, weights, xyz, &f)) return -1;
    e->parts.push_back(f);
    return 0;
}

int zmdb_get_form(int id, int* degree_u, int* degree_v, int* nu, int* nv) {
    const Entity* e = Model().Find(id);
    if (!e || e->kind == EntityKind::kDefined) return -1;
    if (degree_u) *degree_u = e->form.degree[0];
    if (degree_v) *degree_v = e->form.degree[1];
    if (nu) *nu = e->form.n[0];
    if (nv) *nv = e->form.n[1];
    return 0;
}

namespace {

bool InUnit(double t) { return t >= 0.0 && t <= 1.0; }

}  // namespace

int zmdb_evaluate(int id, double u, double v, double xyz[3]) {
    const Entity* e = Model().Find(id);
    if (!e || e->kind == EntityKind::kDefined || !xyz || !InUnit(u) ||
        (e->kind == EntityKind::kSurface && !InUnit(v)))
        return -1;
    zcore::EvaluateForm(Model(), e->form, u, e->kind == EntityKind::kSurface ? v : 0.0, xyz);
    return 0;
}

int zmdb_part_count(int id) {
    const Entity* e = Model().Find(id);
    return e ? static_cast<int>(e->parts.size()) : -1;
}

int zmdb_evaluate_part(int id, int part, double u, double xyz[3]) {
    const Entity* e = Model().Find(id);
    if (!e || part < 0 || static_cast<size_t>(part) >= e->parts.size() || !xyz || !InUnit(u)) return -1;
    zcore::EvaluateForm(Model(), e->parts[static_cast<size_t>(part)], u, 0.0, xyz);
    return 0;
}

int zmdb_set_class(int id, int geom_class) {
    Entity* e = Model().Find(id);
    if (!e) return -1;
    e->geom_class = geom_class;
    return 0;
}

int zmdb_set_type(int id, int type, int subtype) {
    Entity* e = Model().Find(id);
    if (!e) return -1;
    e->type = type;
    e->subtype = subtype;
    return 0;
}

int zmdb_set_attribute(int id, int number, int value) {
    Entity* e = Model().Find(id);
    if (!e) return -1;
    e->SetAttribute(number, value);
    return 0;
}

int zmdb_set_visual(int id, const short visual[4]) {
    Entity* e = Model().Find(id);
    if (!e || !visual) return -1;
    std::memcpy(e->visual, visual, sizeof e->visual);
    return 0;
}

int zmdb_set_eattc_result(int id, int result) {
    Entity* e = Model().Find(id);
    if (!e) return -1;
    e->eattc_result = result;
    return 0;
}

int zmdb_set_live(int id, int live) {
    Entity* e = Model().Find(id);
    if (!e) return -1;
    e->live = live != 0;
    return 0;
}

int zmdb_is_live(int id) {
    const Entity* e = Model().Find(id);
    return e && e->live ? 1 : 0;
}

int zmdb_live_ids(int* ids, int capacity) {
    int count = 0;
    const auto& all = Model().entities;
    for (size_t i = 0; i < all.size(); ++i) {
        if (!all[i].live) continue;
        if (ids && count < capacity) ids[count] = static_cast<int>(i + 1);
        ++count;
    }
    return count;
}

int zmdb_last_id(void) { return static_cast<int>(Model().entities.size()); }

int zmdb_point_count(int id) {
    const Entity* e = Model().Find(id);
    return e ? e->form.Count() : -1;
}

int zmdb_get_points(int id, double* xyz, int capacity) {
    const Entity* e = Model().Find(id);
    if (!e) return -1;
    const int points = e->form.Count();
    if (xyz && capacity > 0) {
        const size_t copied = static_cast<size_t>(capacity < points ? capacity : points);
        std::memcpy(xyz, Model().Points(*e), 3 * copied * sizeof(double));
    }
    return points;
}

// ---- the operations the library calls ------------------------------------

void srfddg(const int* selector, double* tolerance) {
    Trace("srfddg", selector ? *selector : 0);
    if (tolerance) *tolerance = Model().tolerance;
}

void lastid(int* id) {
    Trace("lastid", 0);
    if (id) *id = zmdb_last_id();
}

int entsta(const int* id) {
    Trace("entsta", id ? *id : 0);
    return id && zmdb_is_live(*id) ? 1 : 0;
}

void egclty(const int* id, int* geom_class, int* aux1, int* aux2, int* error) {
    Trace("egclty", id ? *id : 0);
    const Entity* e = id ? Model().Find(*id) : nullptr;
    int failure = e ? InjectedError(Controls().egclty_errors, *id) : -1;
    if (geom_class) *geom_class = e && failure == 0 ? e->geom_class : 0;
    if (aux1) *aux1 = 0;
    if (aux2) *aux2 = 0;
    if (error) *error = failure;
}

void eattc(const int* id, const int* /*selector*/, const int* /*code*/, int* result) {
    Trace("eattc", id ? *id : 0);
    const Entity* e = id ? Model().Find(*id) : nullptr;
    if (result) *result = e ? e->eattc_result : -1;
}

void eopen(const int* id, int* type, int* subtype, int* further, int* geom_ref, int* error) {
    Trace("eopen", id ? *id : 0);
    const Entity* e = id ? Model().Find(*id) : nullptr;
    int failure = !e || !e->live ? -1 : InjectedError(Controls().eopen_errors, *id);
    bool opened = failure == 0;
    if (type) *type = opened ? e->type : 0;
    if (subtype) *subtype = opened ? e->subtype : 0;
    if (further) *further = 0;
    // The geometry reference is the entity id itself.
    if (geom_ref) *geom_ref = opened ? *id : 0;
    if (error) *error = failure;
}

// Hands over the entity's first point: a point's coordinates.
void uget(const int* geom_ref, double* xyz) {
    Trace("uget", geom_ref ? *geom_ref : 0);
    if (!geom_ref || !xyz) return;
    const Entity* e = Model().Find(*geom_ref);
    if (!e) return;
    if (e->form.Count() > 0)
        std::memcpy(xyz, Model().Points(*e), 3 * sizeof(double));
    else
        std::memset(xyz, 0, 3 * sizeof(double));
}

void db_att_get_n(int id, int n, const int* numbers, int* values) {
    Trace("db_att_get_n", id);
    const Entity* e = Model().Find(id);
    for (int i = 0; i < n && numbers && values; ++i) values[i] = e ? e->Attribute(numbers[i]) : 0;
}

void evism(const int* id, const int* /*selector*/, short* visual) {
    Trace("evism", id ? *id : 0);
    const Entity* e = id ? Model().Find(*id) : nullptr;
    if (!visual) return;
    if (e)
        std::memcpy(visual, e->visual, sizeof e->visual);
    else
        std::memset(visual, 0, 4 * sizeof(short));
}

// Euclidean distance over the first *dim coordinates (at most 3: the
// buffers the library passes hold three).
double distd(const int* dim, const double* a, const double* b) {
    Trace("distd", 0);
    int n = dim ? *dim : 3;
    if (n > 3) n = 3;
    if (!a || !b) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        double d = a[i] - b[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

void edelet(const int* id) {
    Trace("edelet", id ? *id : 0);
    Entity* e = id ? Model().Find(*id) : nullptr;
    if (e) e->live = false;
}

void CompCurve(const int* ids, int n, double tolerance, int** result, int* count, int* error) {
    Trace("CompCurve", n);
    zcore::GroupEntities(0, ids, n, tolerance, result, count, error);
}

void CompSurface(const int* ids, int n, double tolerance, int** result, int* count, int* error) {
    Trace("CompSurface", n);
    zcore::GroupEntities(1, ids, n, tolerance, result, count, error);
}

}  // extern "C"
