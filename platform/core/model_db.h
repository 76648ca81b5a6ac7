// Internal storage of the stand-in's model database. The state of the
// test controls that its operations consult is in test_state.h.
#ifndef ZANITCORE_MODEL_DB_H
#define ZANITCORE_MODEL_DB_H

#include "core_exports.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace zcore {

enum class EntityKind : unsigned char { kPoint, kCurve, kSurface, kDefined };

constexpr size_t kNoWeights = static_cast<size_t>(-1);

// A (rational) B-spline in the model's shared arrays: degree and control
// points along u and v (a curve: degree[1] 0, n[1] 1; a point: all 0 but n
// 1), the knot vectors (n[0] + degree[0] + 1 values along u, then n[1] +
// degree[1] + 1 along v), the weights (kNoWeights: all 1) and the control
// points, point (i, j) at points + 3 * (j * n[0] + i). A direction of one
// control point has degree 0 and the knots 0, 1.
struct Form {
    int degree[2] = {0, 0};
    int n[2] = {1, 1};
    size_t knots = 0;
    size_t weights = kNoWeights;
    size_t points = 0;
    bool finite = true;  // every control point finite

    int Count() const { return n[0] * n[1]; }
};

// An entity's part curves, in order: one pointer while it has none, as
// almost every entity has.
class PartList {
public:
    size_t size() const { return forms_ ? forms_->size() : 0; }
    bool empty() const { return size() == 0; }
    const Form& operator[](size_t k) const { return (*forms_)[k]; }
    const Form* begin() const { return forms_ ? forms_->data() : nullptr; }
    const Form* end() const { return forms_ ? forms_->data() + forms_->size() : nullptr; }
    void push_back(const Form& f) {
        if (!forms_) forms_ = std::make_unique<std::vector<Form>>();
        forms_->push_back(f);
    }

private:
    std::unique_ptr<std::vector<Form>> forms_;
};

// What a curve, a surface, defined geometry or a point with part curves
// holds beyond a point: its form, its defining numbers and its parts.
struct Shape {
    Form form;           // for kDefined no points (n 0)
    size_t numbers = 0;  // kDefined: its defining numbers in ModelDb::numbers
    int number_count = 0;
    PartList parts;  // part curves, in order
    // The attributes beyond the entity's first few, made only for an
    // entity that has that many.
    std::unique_ptr<std::vector<std::pair<int, int>>> more_attributes;
};

// An entity in 64 bytes: a model holds millions of points, and a point
// needs no more than its values and the place of its coordinates. Its
// shape (curves, surfaces, defined geometry, and a point once it has part
// curves or more attributes than it holds in place) lies in the model's
// shape store.
struct Entity {
    EntityKind kind = EntityKind::kPoint;
    bool live = true;

private:
    unsigned char attribute_count_ = 0;  // attributes in place
    bool finite_ = true;                 // every control point finite, parts included

public:
    int geom_class = 0;
    int type = 0;
    int subtype = 0;
    int eattc_result = 0;
    short visual[4] = {0, 0, 0, 0};

    int Attribute(int number) const;  // 0 when never set

    bool finite() const { return finite_; }
    void set_finite(bool finite) { finite_ = finite; }
    // Null for a point without part curves.
    const Shape* shape() const { return shape_ ? payload_.shape : nullptr; }
    Shape* shape() { return shape_ ? payload_.shape : nullptr; }
    void set_shape(Shape* shape) {
        payload_.shape = shape;
        shape_ = true;
    }
    // A point's coordinates in ModelDb::coordinates (no shape).
    size_t point_place() const { return payload_.points; }
    void set_point_place(size_t place) { payload_.points = place; }
    int number_count() const { return shape() ? shape()->number_count : 0; }
    size_t numbers() const { return shape() ? shape()->numbers : 0; }
    const PartList& parts() const;

private:
    static constexpr int kInlineAttributes = 3;
    int attribute_number_[kInlineAttributes] = {0, 0, 0};
    int attribute_value_[kInlineAttributes] = {0, 0, 0};
    bool shape_ = false;  // which payload there is
    union Payload {
        size_t points;
        Shape* shape;
    } payload_ = {0};

    friend struct ModelDb;
};
static_assert(sizeof(Entity) <= 64, "a point's entity fits in 64 bytes");

// Memory for the model's large blocks (AllocateLarge, whole pages mapped
// from the system); throws std::bad_alloc when there is none. FreeBlock
// releases what AllocateBlock gave.
void* AllocateBlock(size_t bytes);
void FreeBlock(void* block);

// Entities (or shapes) in blocks of a fixed size: adding one never moves
// the others, and a large model is built without copying what it already
// holds. A block is 2^16 of them: 4 MB of entities, whole 2 MB pages.
template <typename T>
class BlockStore {
public:
    BlockStore() = default;
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;
    ~BlockStore() { clear(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t k) { return blocks_[k >> kBlockBits][k & kBlockMask]; }
    const T& operator[](size_t k) const { return blocks_[k >> kBlockBits][k & kBlockMask]; }
    T& back() { return (*this)[size_ - 1]; }
    T& emplace_back() {
        if ((size_ & kBlockMask) == 0) {
            blocks_.push_back(nullptr);
            blocks_.back() = static_cast<T*>(AllocateBlock(sizeof(T) * (kBlockMask + 1)));
        }
        T* e = new (blocks_.back() + (size_ & kBlockMask)) T();
        ++size_;
        return *e;
    }
    void clear() {
        for (size_t k = 0; k < size_; ++k) (*this)[k].~T();
        for (T* b : blocks_) FreeBlock(b);
        blocks_.clear();
        size_ = 0;
    }
    void shrink_to_fit() { blocks_.shrink_to_fit(); }

private:
    static constexpr size_t kBlockBits = 16;
    static constexpr size_t kBlockMask = (size_t{1} << kBlockBits) - 1;
    std::vector<T*> blocks_;
    size_t size_ = 0;
};
using EntityStore = BlockStore<Entity>;

// Control point coordinates in blocks: each form's values lie together in
// one block (a form larger than a block has a block of its own), so that
// adding a form never moves what the others hold. A form's place is the
// block number above kBlockShift bits and the offset within it below.
class CoordinateStore {
public:
    // Copies n values and returns their place.
    size_t Append(const double* values, size_t n) {
        if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < n) {
            Block b;
            b.capacity = n > kBlockValues ? n : kBlockValues;
            b.values.reset(static_cast<double*>(AllocateBlock(b.capacity * sizeof(double))));
            blocks_.push_back(std::move(b));
        }
        Block& b = blocks_.back();
        const size_t place = ((blocks_.size() - 1) << kBlockShift) | b.used;
        if (n > 0) std::copy(values, values + n, b.values.get() + b.used);
        b.used += n;
        return place;
    }
    // The place the next values will have when they fit in the last block:
    // for forms without control points, never read.
    size_t End() const {
        return blocks_.empty() ? 0 : ((blocks_.size() - 1) << kBlockShift) | blocks_.back().used;
    }
    const double* At(size_t place) const {
        if (blocks_.empty()) return nullptr;
        return blocks_[place >> kBlockShift].values.get() + (place & kOffsetMask);
    }
    void clear() {
        blocks_.clear();
        blocks_.shrink_to_fit();
    }

private:
    static constexpr size_t kBlockShift = 40;
    static constexpr size_t kOffsetMask = (size_t{1} << kBlockShift) - 1;
    static constexpr size_t kBlockValues = size_t{1} << 20;
    struct Free {
        void operator()(double* values) const { FreeBlock(values); }
    };
    struct Block {
        std::unique_ptr<double[], Free> values;
        size_t capacity = 0;
        size_t used = 0;
    };
    std::vector<Block> blocks_;
};

struct ModelDb {
    EntityStore entities;         // id k at index k - 1
    BlockStore<Shape> shapes;     // what entities hold beyond a point
    CoordinateStore coordinates;  // x, y, z of every form's control points
    std::vector<double> knots;    // every form's knot vectors
    std::vector<double> weights;  // the weights of rational forms
    std::vector<double> numbers;  // defined entities' numbers
    double tolerance = 0.0;
    // Where the knots 0, 1 of a degree-0 direction are, shared by every
    // form that has one (kNoWeights: not stored yet).
    size_t unit_knots = kNoWeights;
    // The knots that the last B-spline form stored: a form with the very
    // same knots (bit for bit) shares them.
    size_t last_knots = kNoWeights;
    size_t last_knot_count = 0;

    Entity* Find(int id);  // null when no entity has that id
    // A degree-1 form through the points (uniform knots, weights 1).
    int Add(EntityKind kind, const double* xyz, int nu, int nv);
    // Checks and stores a B-spline form; false (nothing stored) for sizes,
    // knots, weights or points that break the rules of zanitcore_model.h.
    bool StoreForm(int dimensions, const int degree[2], const int n[2], const double* knots_u,
                   const double* knots_v, const double* weights, const double* xyz, Form* form);
    int AddEntity(EntityKind kind, const Form& form);
    // The offset of the knots 0, 1, 0, 1 (two degree-0 directions).
    size_t UnitKnots();
    // An entity's form: a point's is made of its place (degree 0, one
    // control point, the unit knots).
    Form FormOf(const Entity& e) const {
        if (const Shape* s = e.shape()) return s->form;
        Form f;
        f.knots = unit_knots;
        f.points = e.point_place();
        f.finite = e.finite();
        return f;
    }
    // The entity's shape, made for it (a point's form moves into it) when
    // it has none.
    Shape& ShapeOf(Entity& e);
    void SetAttribute(Entity& e, int number, int value);
    const double* Points(const Form& f) const { return coordinates.At(f.points); }
    const double* Points(const Entity& e) const {
        return coordinates.At(e.shape() ? e.shape()->form.points : e.point_place());
    }
    const double* Knots(const Form& f, int direction) const {
        return knots.data() + f.knots + (direction == 0 ? 0 : static_cast<size_t>(f.n[0] + f.degree[0] + 1));
    }
    // Weight of control point k, 1 for a non-rational form.
    double Weight(const Form& f, size_t k) const {
        return f.weights == kNoWeights ? 1.0 : weights[f.weights + k];
    }
};

// Evaluates a form at u, v in [0, 1], each mapped affinely onto its knot
// domain (bspline.cpp).
void EvaluateForm(const ModelDb& m, const Form& f, double u, double v, double xyz[3]);

ModelDb& Model();

// Shared by CompCurve and CompSurface (grouping.cpp): groups the entities
// and hands back the entry array. kind 0: curves, 1: surfaces.
void GroupEntities(int kind, const int* ids, int n, double tolerance, int** result, int* count, int* error);

// The Euclidean distance over the first n coordinates (at most 3), summed
// in coordinate order: distd's, and the survivors' that must agree with it
// to the last bit.
inline double Distance(const double* a, const double* b, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = a[i] - b[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

}  // namespace zcore

#endif
