// Building the model from the directory and the parameters.
#include "iges_model_loader.h"

#include "iges_entity_map.h"
#include "iges_error.h"
#include "iges_geometry.h"
#include "iges_references.h"
#include "visual_codes.h"
#include "zanitcore_model.h"

namespace zanitdi_iges {
namespace {

constexpr size_t kProgressEvery = 4096;

// The four visual values, in the model's order: colour number, line font
// pattern, line weight, blank status.
struct VisualCoders {
    FieldCoder field[4];

    static int Raw(const DirectoryEntry& e, int k) {
        switch (k) {
            case 0: return e.color;
            case 1: return e.line_font;
            case 2: return e.line_weight;
            default: return e.blank_status;
        }
    }
};

int AddToModel(const Grid& g, int geometry_class) {
    if (IsPointClass(geometry_class)) return zmdb_add_point(g.xyz[0], g.xyz[1], g.xyz[2]);
    if (IsCurveClass(geometry_class)) return zmdb_add_curve(g.xyz.data(), g.nu);
    return zmdb_add_surface(g.xyz.data(), g.nu, g.nv);
}

}  // namespace

LoadResult LoadIgesModel(const IgesDocument& doc, const LoadOptions& options) {
    const std::vector<DirectoryEntry>& dir = doc.directory();
    LoadResult result;
    result.directory_entities = dir.size();
    result.tolerance_from_file = !options.tolerance_given;
    result.tolerance = options.tolerance_given ? options.tolerance : doc.resolution();

    zmdb_clear();
    zmdb_set_tolerance(result.tolerance);

    VisualCoders coders;
    for (const DirectoryEntry& e : dir)
        for (int k = 0; k < 4; ++k) coders.field[k].Observe(VisualCoders::Raw(e, k));
    for (int k = 0; k < 4; ++k)
        if (!coders.field[k].Finish()) throw IgesError(0, "too many distinct visual values (more than 65536)");

    std::vector<int> referenced(dir.size(), 0);
    GeometryReader geometry(doc);
    ParameterData params;
    Grid grid;
    std::string why;
    for (size_t index = 0; index < dir.size(); ++index) {
        if (options.progress && index % kProgressEvery == 0)
            options.progress(static_cast<double>(index) / static_cast<double>(dir.size()));
        const DirectoryEntry& e = dir[index];
        if (e.type == 0) {
            ++result.left_out_by_type[0];
            continue;
        }
        doc.Parameters(index, &params);
        CountReferences(doc, index, params, &referenced);
        const EntityMapping* mapping = FindMapping(e.type, e.form);
        if (!mapping || !geometry.Read(index, params, &grid, &why)) {
            ++result.left_out_by_type[e.type];
            if (mapping) ++result.left_out_why[why];
            continue;
        }
        int id = AddToModel(grid, mapping->geometry_class);
        if (id < 0) throw IgesError(e.de_number, "the model database refused its geometry");
        zmdb_set_class(id, mapping->geometry_class);
        zmdb_set_type(id, e.type, e.form);
        if (e.level != 0) zmdb_set_attribute(id, kAttributeLevel, e.level);
        if (e.subordinate != 0) zmdb_set_attribute(id, kAttributeSubordinate, e.subordinate);
        short visual[4];
        for (int k = 0; k < 4; ++k) visual[k] = coders.field[k].Code(VisualCoders::Raw(e, k));
        zmdb_set_visual(id, visual);
        result.entities.push_back({id, e.de_number, e.type, e.form, e.level, mapping->geometry_class});
        ++result.by_class[mapping->geometry_class];
    }
    for (const LoadedEntity& le : result.entities) {
        int count = referenced[static_cast<size_t>(le.de_number - 1) / 2];
        if (count != 0) zmdb_set_attribute(le.model_id, kAttributeReferenced, count);
    }
    if (options.progress) options.progress(1.0);
    return result;
}

}  // namespace zanitdi_iges
