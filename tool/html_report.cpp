// The self-contained HTML report of a dedup run.
#include "html_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "html_report_assets.h"
#include "iges_entity_map.h"
#include "utf8.h"

namespace zanitdi_tool {
namespace {

using zanitdi_iges::LoadedEntity;

// The sampling detail: about two pixels of a view this many pixels high
// at the fit of the whole model.
constexpr double kViewHeight = 480;
// For the page-size budget: a kept vertex takes 8 bytes of base64 (three
// 16-bit coordinates) and a kept polyline about 6 more (its count); a
// removed entity or survivor about 16 bytes a vertex, a table row about
// kRowBytes, and the rest of the page (style, script, summary) less than
// kPageBytes.
constexpr size_t kKeptVertexBytes = 8, kKeptLineBytes = 6, kMustVertexBytes = 16, kRowBytes = 160,
                 kPageBytes = 200000;

// Okabe-Ito vermillion and blue: apart in hue for every common form of
// colour-vision deficiency and apart in lightness as well.
constexpr const char* kRemovedColour = "#D55E00";
constexpr const char* kSurvivorColour = "#0072B2";
constexpr const char* kKeptColour = "#A8A8A8";


enum Role : char { kKept = 0, kRemoved = 1, kSurvivor = 2 };

void AppendInt(std::string* out, long long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out->append(buf, r.ptr);
}

std::string Number(double v, const char* format = "%.10g") {
    char buf[40];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// The IGES colour number's name (DE field 13), or the colour definition
// a negative value points at.
std::string ColourText(int colour) {
    static const char* const kNames[] = {"none",   "black",   "red",  "green", "blue",
                                         "yellow", "magenta", "cyan", "white"};
    if (colour >= 0 && colour <= 8) return std::to_string(colour) + " " + kNames[colour];
    if (colour < 0) return "DE " + std::to_string(-static_cast<long long>(colour));
    return std::to_string(colour);
}

const char* EntityName(int type) {
    switch (type) {
        case 100: return "circular arc";
        case 102: return "composite curve";
        case 104: return "conic arc";
        case 106: return "copious data";
        case 108: return "plane";
        case 110: return "line";
        case 112: return "parametric spline";
        case 116: return "point";
        case 118: return "ruled surface";
        case 120: return "surface of revolution";
        case 122: return "tabulated cylinder";
        case 126: return "B-spline curve";
        case 128: return "B-spline surface";
        case 144: return "trimmed surface";
    }
    return "";
}

// Index into entities (DE order) of a DE number, or -1.
long long IndexOfDe(const std::vector<LoadedEntity>& entities, int de) {
    auto it = std::lower_bound(entities.begin(), entities.end(), de,
                               [](const LoadedEntity& e, int d) { return e.de_number < d; });
    return it != entities.end() && it->de_number == de ? it - entities.begin() : -1;
}

// Base64 (RFC 4648) written as bytes arrive.
class Base64Writer {
public:
    explicit Base64Writer(std::string* out) : out_(out) {}
    void Byte(unsigned char b) {
        buf_[n_++] = b;
        if (n_ == 3) Flush();
    }
    void Int16(int v) {
        Byte(static_cast<unsigned char>(v & 0xff));
        Byte(static_cast<unsigned char>((v >> 8) & 0xff));
    }
    void Uint32(uint32_t v) {
        for (int k = 0; k < 4; ++k) Byte(static_cast<unsigned char>((v >> (8 * k)) & 0xff));
    }
    void Float32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, sizeof v);
        Uint32(v);
    }
    void Finish() {
        if (n_ > 0) Flush();
    }

private:
    void Flush() {
        static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const unsigned v = (unsigned{buf_[0]} << 16) | (n_ > 1 ? unsigned{buf_[1]} << 8 : 0u) |
                           (n_ > 2 ? buf_[2] : 0u);
        char chars[4] = {kDigits[(v >> 18) & 63], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63],
                         kDigits[v & 63]};
        if (n_ < 3) chars[3] = '=';
        if (n_ < 2) chars[2] = '=';
        out_->append(chars, 4);
        n_ = 0;
    }
    std::string* out_;
    unsigned char buf_[3] = {0, 0, 0};
    int n_ = 0;
};

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The model's normalisation: about the extent's centre, in units of its
// largest half size (so that no coordinate near the largest double
// overflows), each coordinate of the extent within [-1, 1].
struct Normal {
    Point3 centre;
    double unit = 1.0;
    Point3 operator()(const Point3& p) const {
        return {(p.x - centre.x) / unit, (p.y - centre.y) / unit, (p.z - centre.z) / unit};
    }
};

double Clamp(double v, double limit) { return v < -limit ? -limit : v > limit ? limit : v; }

// The runs of finite vertices of each polyline, as a callback per run.
template <typename Run>
void FiniteRuns(const std::vector<Polyline>& lines, Run run) {
    for (const Polyline& l : lines) {
        size_t first = 0;
        for (size_t k = 0; k <= l.size(); ++k) {
            if (k < l.size() && Finite(l[k])) continue;
            if (k > first) run(l, first, k - first);
            first = k + 1;
        }
    }
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A JSON string of text made of numbers and plain words; '<' is written
// as an escape so that the text cannot end its script element.
std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (c == '<')
            out += "\\u003c";
        else if (static_cast<unsigned char>(c) >= 0x20)
            out += c;
    }
    return out + "\"";
}

// The style's and the script's colour names replaced by the colours.
std::string Colours(const char* text) {
    return Replace(Replace(Replace(text, "@KEPT@", kKeptColour), "@SURV@", kSurvivorColour), "@REM@",
                   kRemovedColour);
}

}  // namespace

std::string HtmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t k = 0; k < n;) {
        unsigned char c = s[k];
        switch (c) {
            case '&':
                out += "&amp;";
                ++k;
                continue;
            case '<':
                out += "&lt;";
                ++k;
                continue;
            case '>':
                out += "&gt;";
                ++k;
                continue;
            case '"':
                out += "&quot;";
                ++k;
                continue;
            case '\'':
                out += "&#39;";
                ++k;
                continue;
        }
        if (c < 0x80) {
            // Control characters other than tab and line ends are not text.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += "&#xFFFD;";
            else
                out += static_cast<char>(c);
            ++k;
            continue;
        }
        // Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
        const size_t len = Utf8SequenceAt(text, k);
        if (len > 0) {
            out.append(text, k, len);
            k += len;
        } else {
            out += "&#xFFFD;";
            ++k;
        }
    }
    return out;
}

std::string HtmlReport(const DedupRun& run, const std::vector<int>& removed_colours, const ShapeSource& shapes,
                       const HtmlReportOptions& options) {
    const std::vector<LoadedEntity>& entities = run.load.entities;
    const size_t n = entities.size();

    // Roles: removed entities, then the survivors of their pairs.
    std::vector<char> role(n, kKept);
    std::vector<long long> removed_index(run.removed.size(), -1);
    std::vector<long long> row_of(n, -1);  // entity -> its row of the table
    for (size_t r = 0; r < run.removed.size(); ++r) {
        removed_index[r] = IndexOfDe(entities, run.removed[r].de_number);
        if (removed_index[r] >= 0) {
            role[static_cast<size_t>(removed_index[r])] = kRemoved;
            row_of[static_cast<size_t>(removed_index[r])] = static_cast<long long>(r);
        }
    }
    size_t survivor_count = 0;
    for (size_t r = 0; r < run.duplicates.size() && r < run.removed.size(); ++r) {
        long long s = run.duplicates[r].survivor_de > 0 ? IndexOfDe(entities, run.duplicates[r].survivor_de)
                                                        : -1;
        if (s >= 0 && role[static_cast<size_t>(s)] == kKept) {
            role[static_cast<size_t>(s)] = kSurvivor;
            ++survivor_count;
        }
    }

    // First pass: the extent of everything, and each removed entity's and
    // survivor's own size (they are sampled finely enough to be seen large).
    Box3 extent;
    std::vector<double> own_size(n, 0.0);
    for (size_t k = 0; k < n; ++k) {
        if (role[k] == kKept) {
            shapes.Extend(entities[k].model_id, entities[k].geometry_class, &extent);
            continue;
        }
        Box3 own;
        shapes.Extend(entities[k].model_id, entities[k].geometry_class, &own);
        if (own.empty) continue;
        extent.Add(own.min);
        extent.Add(own.max);
        own_size[k] = std::max(
            {own.max.x / 2 - own.min.x / 2, own.max.y / 2 - own.min.y / 2, own.max.z / 2 - own.min.z / 2});
    }
    Normal normal;
    Point3 half;  // the extent's half sizes, normalised
    if (!extent.empty) {
        normal.centre = {extent.min.x / 2 + extent.max.x / 2, extent.min.y / 2 + extent.max.y / 2,
                         extent.min.z / 2 + extent.max.z / 2};
        const Point3 h{extent.max.x / 2 - extent.min.x / 2, extent.max.y / 2 - extent.min.y / 2,
                       extent.max.z / 2 - extent.min.z / 2};
        const double largest = std::max({h.x, h.y, h.z});
        if (largest > 0 && std::isfinite(largest)) {
            normal.unit = largest;
            half = {h.x / largest, h.y / largest, h.z / largest};
        }
    }
    // About two pixels of a view at the fit of the whole model; finer for a
    // removed entity or survivor, a 256th of its own size.
    const double detail = normal.unit * 4 / kViewHeight;
    auto detail_of = [&](size_t k) {
        const double own = own_size[k] / 128;
        return role[k] != kKept && own > 0 && std::isfinite(own) && own < detail ? own : detail;
    };

    // Second pass: what each entity takes on the page.
    std::vector<size_t> bytes(n, 0);
    std::vector<char> must(n, 0);
    std::vector<Polyline> lines;
    size_t must_bytes = kRowBytes * run.removed.size();
    for (size_t k = 0; k < n; ++k) {
        must[k] = role[k] != kKept;
        shapes.Sample(entities[k].model_id, entities[k].geometry_class, detail_of(k), &lines);
        size_t vertices = 0, runs = 0;
        FiniteRuns(lines, [&](const Polyline&, size_t, size_t count) {
            vertices += count;
            ++runs;
        });
        if (must[k])
            must_bytes += kMustVertexBytes * vertices + 8 * runs + 24;
        else
            bytes[k] = kKeptVertexBytes * vertices + kKeptLineBytes * runs;
    }
    const size_t byte_room = options.page_bytes > must_bytes + kPageBytes
                                 ? options.page_bytes - must_bytes - kPageBytes
                                 : 0;
    const size_t budget = std::min(options.kept_bytes, byte_room);
    const DrawChoice choice = ChooseDrawn(bytes, must, budget);
    bytes = std::vector<size_t>();

    // Third pass: the data. Kept geometry as 16-bit coordinates of the
    // normalised extent, removed entities and survivors as floats with
    // their DE numbers, and each removed entity's position for the table.
    std::string kept_xyz, kept_counts, must_xyz, must_list = "[";
    Base64Writer kept_out(&kept_xyz), counts_out(&kept_counts), must_out(&must_xyz);
    std::vector<std::string> positions(run.removed.size());
    for (size_t k = 0; k < n; ++k) {
        if (!choice.drawn[k] && !must[k]) continue;
        shapes.Sample(entities[k].model_id, entities[k].geometry_class, detail_of(k), &lines);
        if (!must[k]) {
            FiniteRuns(lines, [&](const Polyline& l, size_t first, size_t count) {
                counts_out.Uint32(static_cast<uint32_t>(count));
                for (size_t v = first; v < first + count; ++v) {
                    const Point3 q = normal(l[v]);
                    for (double c : {q.x, q.y, q.z})
                        kept_out.Int16(static_cast<int>(std::lround(Clamp(c, 1.0) * 32767)));
                }
            });
            continue;
        }
        if (must_list.size() > 1) must_list += ',';
        must_list += '[';
        AppendInt(&must_list, entities[k].de_number);
        must_list += role[k] == kRemoved ? ",1" : ",2";
        Box3 own;
        FiniteRuns(lines, [&](const Polyline& l, size_t first, size_t count) {
            must_list += ',';
            AppendInt(&must_list, static_cast<long long>(count));
            for (size_t v = first; v < first + count; ++v) {
                own.Add(l[v]);
                const Point3 q = normal(l[v]);
                for (double c : {q.x, q.y, q.z}) must_out.Float32(static_cast<float>(Clamp(c, 4.0)));
            }
        });
        must_list += ']';
        if (row_of[k] >= 0 && !own.empty) {
            const Point3 c{own.min.x / 2 + own.max.x / 2, own.min.y / 2 + own.max.y / 2,
                           own.min.z / 2 + own.max.z / 2};
            const double size = std::max({own.max.x - own.min.x, own.max.y - own.min.y, own.max.z - own.min.z});
            std::string& text = positions[static_cast<size_t>(row_of[k])];
            text = Number(c.x, "%.6g") + ", " + Number(c.y, "%.6g") + ", " + Number(c.z, "%.6g");
            if (!zanitdi_iges::IsPointClass(entities[k].geometry_class))
                text = "centre " + text + "; size " + Number(size, "%.6g");
        }
    }
    must_list += ']';
    kept_out.Finish();
    counts_out.Finish();
    must_out.Finish();

    int loaded_counts[3], removed_counts[3];
    CountByList(entities, loaded_counts);
    CountByList(run.removed, removed_counts);
    std::ostringstream summary;
    PrintText(run, false, summary);

    std::string page;
    page.reserve(8192 + kept_xyz.size() + kept_counts.size() + must_xyz.size() + must_list.size() +
                 run.removed.size() * kRowBytes);
    const std::string file = HtmlEscape(run.path);
    page += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
    page +=
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
        "script-src 'unsafe-inline'\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
    page += "<title>Duplicates removed: " + file + "</title>\n<style>";
    page += Colours(kReportStyle);
    page += "</style></head>\n<body>\n<h1>Duplicates removed from " + file + "</h1>\n";
    page += "<pre id=\"summary\">" + HtmlEscape(summary.str()) + "</pre>\n";
    if (run.removed.empty())
        page +=
            "<p class=\"nothing\" id=\"nothing-removed\">Nothing was removed: no entity of this model "
            "duplicates another within the Tolerance (" +
            Number(run.load.tolerance) + ").</p>\n";
    if (choice.thinned()) {
        page += "<p class=\"note\" id=\"thinned\">The picture is thinned: it shows " +
                std::to_string(choice.optional_drawn) + " of the " + std::to_string(choice.optional_total) +
                " entities that stay, spread over the model, to keep the page within " +
                std::to_string(options.page_bytes) +
                " bytes. Every removed entity and every entity it "
                "duplicated is drawn.</p>\n";
    }

    // The legend: what stays (and how much of it is drawn), what went.
    const size_t kept_total = n - (run.removed.size() < n ? run.removed.size() : n);
    page += "<div class=\"legend\" id=\"legend\">";
    page += "<span><i style=\"background:" + std::string(kKeptColour) +
            "\"></i>kept: " + std::to_string(kept_total) + " entities";
    if (choice.thinned()) page += " (" + std::to_string(choice.optional_drawn + survivor_count) + " drawn)";
    page += "</span><span><i style=\"background:" + std::string(kRemovedColour) +
            "\"></i>removed: <b id=\"removed-count\">" + std::to_string(run.removed.size()) + "</b> (" +
            Counts(removed_counts) + ")</span>";
    page += "<span><i style=\"background:" + std::string(kSurvivorColour) +
            "\"></i>duplicated (kept): " + std::to_string(survivor_count) + "</span></div>\n";
    page += "<p>Loaded: " + Counts(loaded_counts) + ". " +
            (run.removed.empty() ? std::string()
                                 : "Hover over or focus a row of the table to pick out its pair in every view; "
                                   "click a row to see the pair alone, large; click a shape to find its row. ") +
            "Zoom a view with the wheel, a pinch or + and -, pan it by dragging or with the arrow keys, and "
            "fit it with its buttons (0 fits all, s the selection).</p>\n";

    // The views.
    page += "<div class=\"main\"><div class=\"views\">\n";
    for (View v : kViews) {
        page += "<figure class=\"view-fig\" id=\"fig-";
        page += ViewName(v);
        page +=
            "\"><div class=\"stack\"><canvas class=\"base\" aria-hidden=\"true\"></canvas>"
            "<canvas class=\"view\" id=\"view-";
        page += ViewName(v);
        page += "\" role=\"img\" aria-label=\"";
        page += ViewTitle(v);
        page += "\"></canvas></div><figcaption><span>";
        page += ViewTitle(v);
        page +=
            "</span><span><button type=\"button\" data-act=\"in\" title=\"Zoom in\">+</button>"
            "<button type=\"button\" data-act=\"out\" title=\"Zoom out\">\u2212</button>"
            "<button type=\"button\" data-act=\"all\">Fit all</button>"
            "<button type=\"button\" data-act=\"sel\">Fit selection</button></span></figcaption></figure>\n";
    }
    page += "</div>\n";

    // The table.
    if (!run.removed.empty()) {
        page +=
            "<div class=\"side\" id=\"table-panel\"><h2>Removed entities</h2>\n"
            "<div class=\"filters\" id=\"filters\"><label>class <select name=\"cls\"><option value=\"\">all"
            "</option><option>point</option><option>curve</option><option>surface</option></select></label>"
            "<label>type <input name=\"type\" inputmode=\"numeric\"></label>"
            "<label>level <input name=\"level\" inputmode=\"numeric\"></label>"
            "<label>distance from <input name=\"dmin\" inputmode=\"decimal\"></label>"
            "<label>to <input name=\"dmax\" inputmode=\"decimal\"></label>"
            "<span id=\"shown\"></span></div>\n<table id=\"removed\"><thead><tr>";
        const char* const heads[] = {"DE",     "class",        "type",     "form",         "level",
                                     "colour", "duplicate of", "distance", "across types", "position"};
        for (const char* h : heads) page += std::string("<th><button type=\"button\">") + h + "</button></th>";
        page += "</tr></thead><tbody></tbody></table>\n";

        if (!run.subordinates.empty()) {
            // Not duplicates themselves: they belonged to a removed entity
            // and nothing else, and are made null with it in the copy.
            page +=
                "<h2>Made null with them</h2>\n<table id=\"subordinates\"><thead><tr><th>DE<th>type<th>form"
                "<th>level<th>subordinate of</thead><tbody>\n";
            for (const NulledSubordinate& e : run.subordinates)
                page += "<tr><td>" + std::to_string(e.de) + "<td>" + std::to_string(e.type) + " " +
                        EntityName(e.type) + "<td>" + std::to_string(e.form) + "<td>" + std::to_string(e.level) +
                        "<td>" + std::to_string(e.subordinate_of) + "\n";
            page += "</tbody></table>\n";
        }
        page += "</div>\n";
    }
    page += "</div>\n";

    // The data: numbers and base64 only, nothing from the file.
    page += "<script type=\"application/json\" id=\"model\">{\"extent\":[";
    page += Number(half.x, "%.9g") + "," + Number(half.y, "%.9g") + "," + Number(half.z, "%.9g");
    page += "],\"unit\":" + Number(normal.unit, "%.9g") + ",\"must\":";
    page += must_list;
    must_list = std::string();
    page += "}</script>\n<script type=\"application/octet-stream\" id=\"kept-xyz\">";
    page += kept_xyz;
    kept_xyz = std::string();
    page += "</script>\n<script type=\"application/octet-stream\" id=\"kept-counts\">";
    page += kept_counts;
    kept_counts = std::string();
    page += "</script>\n<script type=\"application/octet-stream\" id=\"must-xyz\">";
    page += must_xyz;
    must_xyz = std::string();
    page += "</script>\n";
    if (!run.removed.empty()) {
        // The table's rows, drawn by the script a screenful at a time.
        page += "<script type=\"application/json\" id=\"rows\">[";
        for (size_t r = 0; r < run.removed.size(); ++r) {
            const LoadedEntity& e = run.removed[r];
            const Duplicate* dup = r < run.duplicates.size() && run.duplicates[r].survivor_de > 0
                                       ? &run.duplicates[r]
                                       : nullptr;
            const char* cls = zanitdi_iges::IsPointClass(e.geometry_class)   ? "point"
                              : zanitdi_iges::IsCurveClass(e.geometry_class) ? "curve"
                                                                             : "surface";
            page += r == 0 ? "[" : ",\n[";
            AppendInt(&page, e.de_number);
            page += ",\"" + std::string(cls) + "\"," +
                    JsonText(std::to_string(e.iges_type) + " " + EntityName(e.iges_type)) + ",";
            AppendInt(&page, e.form);
            page += ',';
            AppendInt(&page, e.level);
            page += ',';
            page += r < removed_colours.size() ? JsonText(ColourText(removed_colours[r])) : "null";
            if (dup) {
                page += ',';
                AppendInt(&page, dup->survivor_de);
                page += "," +
                        (std::isfinite(dup->distance) ? Number(dup->distance, "%.6g") : std::string("null")) +
                        (dup->across_types ? ",true" : ",false");
            } else {
                page += ",null,null,null";
            }
            page += "," + (positions[r].empty() ? std::string("null") : JsonText(positions[r])) + "]";
        }
        page += "]</script>\n";
    }
    page += "<script>";
    page += Colours(kReportScript);
    page += "</script>\n</body></html>\n";
    return page;
}

}  // namespace zanitdi_tool
