// The in-memory model database of the core services stand-in: storage,
// the builder interface of zanitcore_model.h, and the model operations
// that the library calls.
#include "model_db.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace zcore {

ModelDb& Model() {
    static ModelDb* model = new ModelDb();
    return *model;
}

Entity* ModelDb::Find(int id) {
    if (id < 1 || static_cast<size_t>(id) > entities.size()) return nullptr;
    return &entities[static_cast<size_t>(id) - 1];
}

int ModelDb::Add(EntityKind kind, const double* xyz, int nu, int nv) {
    if (nu < 1 || nv < 1 || !xyz) return -1;
    const size_t points = static_cast<size_t>(nu) * static_cast<size_t>(nv);
    // Ids are ints, and no grid may outgrow what an int can count.
    if (points > static_cast<size_t>(INT_MAX) || entities.size() >= static_cast<size_t>(INT_MAX))
        return -1;
    Entity e;
    e.kind = kind;
    e.geom_class = kind == EntityKind::kPoint ? 0 : kind == EntityKind::kCurve ? 2 : 4;
    e.nu = nu;
    e.nv = nv;
    e.geometry_offset = coordinates.size();
    coordinates.insert(coordinates.end(), xyz, xyz + 3 * points);
    entities.push_back(e);
    return static_cast<int>(entities.size());
}

int Entity::Attribute(int number) const {
    for (const auto& a : attributes)
        if (a.first == number) return a.second;
    return 0;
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
    m.coordinates.shrink_to_fit();
    m.tolerance = 0.0;
}

void zmdb_set_tolerance(double tolerance) { Model().tolerance = tolerance; }
double zmdb_tolerance(void) { return Model().tolerance; }

int zmdb_add_point(double x, double y, double z) {
    const double xyz[3] = {x, y, z};
    return Model().Add(EntityKind::kPoint, xyz, 1, 1);
}

int zmdb_add_curve(const double* xyz, int npoints) {
    return Model().Add(EntityKind::kCurve, xyz, npoints, 1);
}

int zmdb_add_surface(const double* xyz, int nu, int nv) {
    return Model().Add(EntityKind::kSurface, xyz, nu, nv);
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
    for (auto& a : e->attributes) {
        if (a.first == number) {
            a.second = value;
            return 0;
        }
    }
    e->attributes.emplace_back(number, value);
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
    return e ? e->nu * e->nv : -1;
}

int zmdb_get_points(int id, double* xyz, int capacity) {
    const Entity* e = Model().Find(id);
    if (!e) return -1;
    const int points = e->nu * e->nv;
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
    std::memcpy(xyz, Model().Points(*e), 3 * sizeof(double));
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
