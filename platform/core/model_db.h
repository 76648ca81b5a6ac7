// Internal storage of the stand-in's model database.
#ifndef ZANITCORE_MODEL_DB_H
#define ZANITCORE_MODEL_DB_H

#include "../../src/frame/core_services.h"
#include "zanitcore_model.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace zcore {

enum class EntityKind : unsigned char { kPoint, kCurve, kSurface };

struct Entity {
    EntityKind kind = EntityKind::kPoint;
    bool live = true;
    int geom_class = 0;
    int type = 0;
    int subtype = 0;
    int eattc_result = 0;
    short visual[4] = {0, 0, 0, 0};
    int nu = 1;  // points along u (a curve's point count)
    int nv = 1;  // points along v (1 for points and curves)
    size_t geometry_offset = 0;  // first coordinate in ModelDb::coordinates
    std::vector<std::pair<int, int>> attributes;  // (number, value); absent: 0

    int Attribute(int number) const;
};

struct ModelDb {
    std::vector<Entity> entities;     // id k at index k - 1
    std::vector<double> coordinates;  // x, y, z of every entity's points
    double tolerance = 0.0;

    Entity* Find(int id);  // null when no entity has that id
    int Add(EntityKind kind, const double* xyz, int nu, int nv);
    const double* Points(const Entity& e) const { return &coordinates[e.geometry_offset]; }
};

ModelDb& Model();

}  // namespace zcore

#endif
