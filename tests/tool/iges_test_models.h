// Small IGES models for the loader's tests.
#ifndef ZANITDI_TESTS_TOOL_IGES_TEST_MODELS_H
#define ZANITDI_TESTS_TOOL_IGES_TEST_MODELS_H

#include <string>
#include <vector>

#include "iges_builder.h"
#include "iges_document.h"
#include "iges_geometry.h"

namespace zanitdi_test {

using zanitdi_iges::IgesBuilder;

inline std::vector<std::string> R(const std::vector<double>& v) { return IgesBuilder::Reals(v); }

// A model of a few kinds: a point, a line, an arc, a B-spline patch, a
// composite of two lines and a group pointing at the point.
inline IgesBuilder MixedModel() {
    IgesBuilder b;
    int point = b.Add(116, R({1, 2, 3}));
    b.Add(110, R({0, 0, 0, 10, 0, 0}));
    b.Add(100, R({0, 0, 0, 1, 0, 0, 1}));
    b.Add(128, {"1",  "1",  "1",  "1",  "0",  "0",  "1",  "0",  "0",  "0.", "0.", "1.", "1.",
                "0.", "0.", "1.", "1.", "1.", "1.", "1.", "1.", "0.", "0.", "0.", "1.", "0.",
                "0.", "0.", "1.", "0.", "1.", "1.", "0.", "0.", "1.", "0.", "1."});
    int a = b.Add(110, R({0, 0, 0, 1, 0, 0}));
    int c = b.Add(110, R({1, 0, 0, 1, 1, 0}));
    b.Add(102, {"2", std::to_string(a), std::to_string(c)});
    b.Add(402, {"1", std::to_string(point)}, [] {
        IgesBuilder::Fields f;
        f.form = 7;
        return f;
    }());
    return b;
}

// A builder's file with other delimiters: param for ',' and record for ';'
// in the Global section and in columns 1-64 of the Parameter Data records
// (the builder writes neither inside its strings).
inline std::string WithDelimiters(std::string bytes, char param, char record) {
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        if (end - start >= 73 && (bytes[start + 72] == 'G' || bytes[start + 72] == 'P')) {
            for (size_t k = start; k < start + (bytes[start + 72] == 'G' ? 72 : 64); ++k) {
                if (bytes[k] == ',')
                    bytes[k] = param;
                else if (bytes[k] == ';')
                    bytes[k] = record;
            }
        }
        start = end + 1;
    }
    return bytes;
}

// The geometry of the last entity of a builder's model.
inline bool ReadLast(const IgesBuilder& b, zanitdi_iges::Geometry* geometry, std::string* why) {
    zanitdi_iges::IgesDocument doc(b.Build());
    zanitdi_iges::GeometryReader reader(doc);
    zanitdi_iges::ParameterData params;
    size_t last = doc.directory().size() - 1;
    doc.Parameters(last, &params);
    return reader.Read(last, params, geometry, why);
}

// A flat 1 x 1 patch of degree 1 x 1 in z = 0.
inline const std::vector<std::string> kFlatPatch = {"1",  "1",  "1",  "1",  "0",  "0",  "1",  "0",  "0",  "0.",
                                                    "0.", "1.", "1.", "0.", "0.", "1.", "1.", "1.", "1.", "1.",
                                                    "1.", "0.", "0.", "0.", "1.", "0.", "0.", "0.", "1.", "0.",
                                                    "1.", "1.", "0.", "0.", "1.", "0.", "1."};

// The places a curve of another space is put in, by BuildSpaceModel.
enum SpaceKind {
    kCurveOnSurface,
    kBoundary,
    kLoop,
    kSubfigure,
    kDrawing,
    kUseParametric,
    kUseDefinition,
    kUseAnnotation
};


struct SpaceModel {
    std::string bytes;
    int other = 0;      // the curve in another space
    int duplicate = 0;  // the model line's own duplicate, which goes
};

// A model line from (0,0,0) to (1,0,0) and its duplicate, and a line at the
// same numbers that the case puts in another space, listed before or after
// them, flagged as subordinate or not. A point first, so that no small
// integer parameter of the structures names a line.
inline SpaceModel BuildSpaceModel(SpaceKind kind, bool other_first, bool subordinate) {
    IgesBuilder b;
    SpaceModel out;
    b.Add(116, R({1000, 1000, 1000}));
    IgesBuilder::Fields f;
    f.subordinate = subordinate ? 1 : 0;
    if (kind == kUseParametric) f.entity_use = 5;
    if (kind == kUseDefinition) f.entity_use = 2;
    if (kind == kUseAnnotation) f.entity_use = 1;
    const std::vector<std::string> line = R({0, 0, 0, 1, 0, 0});
    if (other_first) out.other = b.Add(110, line, f);
    b.Add(110, line);
    out.duplicate = b.Add(110, line);
    if (!other_first) out.other = b.Add(110, line, f);
    const std::string other = std::to_string(out.other);
    switch (kind) {
        case kCurveOnSurface: {
            const int surface = b.Add(128, kFlatPatch);
            const int on = b.Add(142, {"1", std::to_string(surface), other, "0", "2"});
            b.Add(144, {std::to_string(surface), "1", "0", std::to_string(on)});
            break;
        }
        case kBoundary: {
            const int surface = b.Add(128, kFlatPatch);
            const int model = b.Add(110, R({5, 5, 0, 6, 5, 0}));
            b.Add(141, {"1", "1", std::to_string(surface), "1", std::to_string(model), "1", "1", other});
            break;
        }
        case kLoop: b.Add(508, {"1", "0", "0", "1", "1", "1", "0", other}); break;
        case kSubfigure: {
            const int definition = b.Add(308, {"0", "4HPART", "1", other});
            b.Add(408, {std::to_string(definition), "50.", "50.", "0.", "1."});
            break;
        }
        case kDrawing: b.Add(404, {"0", "1", other}); break;
        default: break;
    }
    out.bytes = b.Build();
    return out;
}

}  // namespace zanitdi_test

#endif
