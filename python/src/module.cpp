// The zanitdi Python module: the header readers, the IGES dedup and the
// point weld of the ZanItDi library, with numpy arrays for points.
//
// The work runs with the GIL released. The header reads keep all their
// state in the call; the dedup and the weld share the core stand-in's one
// model database, which takes one caller at a time (model_lock.h).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dedup_file.h"
#include "errors.h"
#include "header_files.h"
#include "header_json.h"
#include "point_weld.h"
#include "zanitdi.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace zanitdi_python {
namespace {

const char* const kKinds[] = {"iges", "vda", "pfm", "sat"};

// A path as the tool gets it from its command line: the bytes of a str
// (as the file system encodes it), bytes or os.PathLike.
std::string PathBytes(const py::handle& path) {
    py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
    std::string bytes = encoded;
    if (bytes.find('\0') != std::string::npos) throw std::invalid_argument("the path holds a null byte");
    return bytes;
}

py::object PathText(const std::string& bytes) {
    return py::module_::import("os").attr("fsdecode")(py::bytes(bytes));
}

// The JSON object as Python reads the tool's output.
py::object ToPython(const nlohmann::ordered_json& json) {
    return py::module_::import("json").attr("loads")(
        json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string Kind(const std::optional<std::string>& kind) {
    if (!kind) return "";
    for (const char* k : kKinds)
        if (*kind == k) return *kind;
    throw std::invalid_argument("kind must be None, 'iges', 'vda', 'pfm' or 'sat', not '" + *kind + "'");
}

// A Tolerance given by the caller: a number, finite and not negative.
double CheckedTolerance(double tolerance) {
    if (!std::isfinite(tolerance) || tolerance < 0)
        throw std::invalid_argument("the tolerance must be a finite number >= 0, not " +
                                    py::str(py::float_(tolerance)).cast<std::string>());
    return tolerance;
}

py::dict ReadHeader(const py::object& path, const std::optional<std::string>& kind) {
    const std::string bytes = PathBytes(path);
    const std::string k = Kind(kind);
    zanitdi_tool::HeaderRead read;
    {
        py::gil_scoped_release release;
        read = zanitdi_tool::ReadHeaderFile(bytes, k);
        if (!read.ok) ThrowReadFailure(read);
    }
    return ToPython(zanitdi_tool::HeaderJson(read));
}

py::list ReadHeadersPy(const py::iterable& paths, const std::optional<std::string>& kind,
                       const std::optional<long long>& threads) {
    // One path is not a list of paths of one character each.
    if (py::isinstance<py::str>(paths) || py::isinstance<py::bytes>(paths))
        throw py::type_error("paths must be an iterable of paths, not one path");
    std::vector<std::string> bytes;
    for (const py::handle& p : paths) bytes.push_back(PathBytes(p));
    const std::string k = Kind(kind);
    if (threads && *threads < 1) throw std::invalid_argument("threads must be None or at least 1");
    size_t pool = threads ? static_cast<size_t>(*threads)
                          : std::min<size_t>(std::thread::hardware_concurrency(), 16);
    pool = std::max<size_t>(pool, 1);
    std::vector<zanitdi_tool::HeaderRead> reads;
    {
        py::gil_scoped_release release;
        reads = ReadHeaders(bytes, k, pool);
    }
    py::list out;
    for (const zanitdi_tool::HeaderRead& r : reads) out.append(ToPython(zanitdi_tool::HeaderJson(r)));
    return out;
}

py::dict Dedup(const py::object& path, const std::optional<double>& tolerance, const py::object& output,
               const py::object& report, bool force) {
    DedupRequest request;
    request.file = PathBytes(path);
    if (tolerance) {
        request.tolerance_given = true;
        request.tolerance = CheckedTolerance(*tolerance);
    }
    if (!output.is_none()) {
        request.output = PathBytes(output);
        if (request.output.empty()) throw std::invalid_argument("output must name a file");
    }
    if (!report.is_none()) {
        request.report = PathBytes(report);
        if (request.report.empty()) throw std::invalid_argument("report must name a file");
    }
    request.force = force;
    DedupOutcome outcome;
    {
        py::gil_scoped_release release;
        outcome = DedupFile(request);
    }
    py::object warn = py::module_::import("warnings").attr("warn");
    for (const std::string& w : outcome.warnings)
        warn(py::str(PathText(request.file)) + py::str(": warning: ") + py::str(w), "stacklevel"_a = 2);
    return ToPython(outcome.json);
}

// ---- weld_points ----

py::array AsArray(const py::object& value) { return py::module_::import("numpy").attr("asarray")(value); }

std::string Shape(const py::array& a) { return py::str(py::tuple(a.attr("shape"))).cast<std::string>(); }

// The points read in place where they are native float64 or float32;
// other real numbers converted to float64.
py::array PointArray(const py::object& points, PointsView* view) {
    py::array a = AsArray(points);
    const char kind = a.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u')
        throw std::invalid_argument("points must hold real numbers, not " +
                                    py::str(a.dtype()).cast<std::string>());
    if (a.ndim() != 2 || a.shape(1) != 3)
        throw std::invalid_argument("points must be an (N, 3) array, not of shape " + Shape(a));
    const bool native = a.dtype().attr("isnative").cast<bool>();
    if (kind != 'f' || !native || (a.itemsize() != 4 && a.itemsize() != 8))
        a = a.attr("astype")(py::dtype::of<double>());
    view->data = static_cast<const char*>(a.data());
    view->row_stride = a.strides(0);
    view->column_stride = a.strides(1);
    view->single = a.itemsize() == 4;
    view->count = static_cast<size_t>(a.shape(0));
    return a;
}

// protected: a boolean mask of N, or indices; flags of N bytes, or empty.
std::vector<unsigned char> ProtectedFlags(const py::object& value, size_t n) {
    if (value.is_none()) return {};
    py::array a = AsArray(value);
    std::vector<unsigned char> flags(n, 0);
    if (a.dtype().kind() == 'b') {
        if (a.ndim() != 1 || static_cast<size_t>(a.shape(0)) != n)
            throw std::invalid_argument("protected must be a boolean mask of " + std::to_string(n) +
                                        " points, not of shape " + Shape(a));
        auto mask = a.cast<py::array_t<bool, py::array::forcecast>>().unchecked<1>();
        for (size_t k = 0; k < n; ++k) flags[k] = mask(static_cast<py::ssize_t>(k)) ? 1 : 0;
        return flags;
    }
    if (a.size() == 0) return {};
    if ((a.dtype().kind() != 'i' && a.dtype().kind() != 'u') || a.ndim() != 1)
        throw std::invalid_argument("protected must be a boolean mask or a 1-D array of indices");
    auto indices = a.cast<py::array_t<std::int64_t, py::array::forcecast>>().unchecked<1>();
    for (py::ssize_t k = 0; k < indices.shape(0); ++k) {
        const std::int64_t i = indices(k);
        if (i < 0 || static_cast<std::uint64_t>(i) >= n)
            throw std::invalid_argument("protected index " + std::to_string(i) + " is not one of the " +
                                        std::to_string(n) + " points");
        flags[static_cast<size_t>(i)] = 1;
    }
    return flags;
}

// levels: integers within the range of an int, one per point.
py::array_t<std::int64_t> Levels(const py::object& value, size_t n) {
    py::array a = AsArray(value);
    if (a.dtype().kind() != 'i' && a.dtype().kind() != 'u')
        throw std::invalid_argument("levels must be integers, not " + py::str(a.dtype()).cast<std::string>());
    if (a.ndim() != 1 || static_cast<size_t>(a.shape(0)) != n)
        throw std::invalid_argument("levels must hold one level for each of the " + std::to_string(n) +
                                    " points, not be of shape " + Shape(a));
    if (a.dtype().kind() == 'u' && a.itemsize() == 8) {
        // Beyond the range of int64 a cast would wrap: compare first.
        auto u = a.cast<py::array_t<std::uint64_t>>().unchecked<1>();
        for (py::ssize_t k = 0; k < u.shape(0); ++k)
            if (u(k) > static_cast<std::uint64_t>(INT32_MAX))
                throw std::invalid_argument("level " + std::to_string(u(k)) + " is beyond the range of an int");
    }
    auto levels = a.cast<py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>>();
    auto view = levels.unchecked<1>();
    for (py::ssize_t k = 0; k < view.shape(0); ++k)
        if (view(k) < INT32_MIN || view(k) > INT32_MAX)
            throw std::invalid_argument("level " + std::to_string(view(k)) + " is beyond the range of an int");
    return levels;
}

// The vector's elements as a numpy array that owns them: no copy.
py::array_t<std::int64_t> OwningArray(std::vector<std::int64_t>&& values) {
    if (values.empty()) return py::array_t<std::int64_t>(0);
    auto* held = new std::vector<std::int64_t>(std::move(values));
    py::capsule owner(held, [](void* p) { delete static_cast<std::vector<std::int64_t>*>(p); });
    return py::array_t<std::int64_t>(static_cast<py::ssize_t>(held->size()), held->data(), owner);
}

py::object WeldPointsPy(const py::object& points, double tolerance, const py::object& protected_points,
                        const py::object& levels, bool survivors) {
    WeldInput input;
    const py::array held_points = PointArray(points, &input.points);
    input.tolerance = CheckedTolerance(tolerance);
    const std::vector<unsigned char> flags = ProtectedFlags(protected_points, input.points.count);
    if (!flags.empty()) input.protected_mask = flags.data();
    py::array_t<std::int64_t> held_levels;
    if (!levels.is_none()) {
        held_levels = Levels(levels, input.points.count);
        input.levels = held_levels.data();
    }
    input.survivors = survivors;
    WeldResult result;
    {
        py::gil_scoped_release release;
        result = WeldPoints(input);
    }
    py::array_t<std::int64_t> removed = OwningArray(std::move(result.removed));
    if (!survivors) return std::move(removed);
    return py::make_tuple(removed, OwningArray(std::move(result.survivors)));
}

void TranslateFileSystemError(std::exception_ptr p) {
    try {
        if (p) std::rethrow_exception(p);
    } catch (const FileSystemError& e) {
        py::object os_error = py::reinterpret_borrow<py::object>(PyExc_OSError);
        py::object filename = PathText(e.path());
        // OSError(errno, reason, filename) is of the subclass for errno;
        // without an errno, the message names the file.
        py::object error = e.error_number() != 0
                               ? os_error(e.error_number(), e.what(), filename)
                               : os_error(py::str(filename) + py::str(": ") + py::str(e.what()));
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    }
}

}  // namespace
}  // namespace zanitdi_python

PYBIND11_MODULE(zanitdi, m) {
    using namespace zanitdi_python;
    m.doc() = R"(ZanItDi: exchange-file headers, IGES duplicate removal and an exact point weld.

read_header(path)              the header of an IGES, VDA-FS, pfm or SAT file, as a dict
read_headers(paths)            many headers, read in parallel
dedup(path)                    remove the duplicate entities of an IGES file
weld_points(points, tolerance) the indices of the duplicate points of an (N, 3) array

The dicts are the JSON objects of the zanitdi tool's `header --json` and
`dedup --json`. A file that the file system refuses raises an OSError
(FileNotFoundError, PermissionError, IsADirectoryError); a file that is not
what its kind says raises FormatError; a bad argument raises ValueError.)";
    m.attr("__version__") = ZANITDI_VERSION_STRING;

    static py::exception<FormatError> format_error(m, "FormatError", PyExc_ValueError);
    format_error.doc() = "A file is not what its kind says (a ValueError). The message is 'PATH: reason'.";
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const FormatError& e) {
            format_error(e.what());
        }
    });
    py::register_exception_translator(TranslateFileSystemError);

    m.def("read_header", &ReadHeader, "path"_a, "kind"_a = py::none(),
          R"(Read the header of one exchange file.

path: str, bytes or os.PathLike. kind: 'iges', 'vda', 'pfm' or 'sat';
None takes it from the extension (.igs/.iges, .vda/.vdafs, .pfm, .sat, any
case).

Returns the dict of `zanitdi header --json`: path, kind, ok (True), error
(None), encoding ('utf-8', or 'latin-1' when a text is not UTF-8) and the
fields of the header record; a field that the file does not reach is None.

Raises FileNotFoundError, PermissionError, IsADirectoryError or OSError
when the file system refuses the file; FormatError when the file is not
of its kind; ValueError for an unknown kind or extension.)");

    m.def("read_headers", &ReadHeadersPy, "paths"_a, "kind"_a = py::none(), "threads"_a = py::none(),
          R"(Read the headers of many files in parallel.

paths: an iterable of paths; kind as for read_header, for every path;
threads: how many threads read (None: one for each core, at most 16).

Returns a list of dicts in the order of paths. As with `zanitdi header
--json`, a file that cannot be read does not stop the others: its dict has
ok False and the reason in error. Raises ValueError for a bad kind or
number of threads.)");

    m.def("dedup", &Dedup, "path"_a, "tolerance"_a = py::none(), "output"_a = py::none(),
          "report"_a = py::none(), "force"_a = false,
          R"(Remove the duplicate points, curves and surfaces of an IGES file.

Loads the file into a model, runs the library's duplicate removal on it
until a run removes nothing, and returns the dict of `zanitdi dedup
--json`: the tolerance and its source, the entities loaded and left out,
the counts removed, each removed entity with the DE number of the entity
that stays in its place (duplicate_of), the subordinate entities made null
with them, and the times taken. The file itself is never changed.

tolerance: in model units (None: Global parameter 19 of the file).
output: write a copy with the removed entities made null (type 0).
report: write a self-contained HTML report of the run.
force: replace an output or report file that is read-only.

Raises FileNotFoundError, PermissionError, IsADirectoryError or OSError
when a file cannot be read or written, FormatError when the file is not
IGES as the loader reads it, ValueError for a bad tolerance or an output
or report that would replace the input. What the reading of the Global
section had to work around is issued as a warning.)");

    m.def("weld_points", &WeldPointsPy, "points"_a, "tolerance"_a, "protected"_a = py::none(),
          "levels"_a = py::none(), py::kw_only(), "survivors"_a = false,
          R"(The duplicate points of a point set, by the library's point rule.

points: an (N, 3) array of float64 (read in place) or float32 (each value
converted as it is read); other real numbers are converted to float64.
tolerance: a finite number >= 0. protected: None, a boolean mask of N or
an array of indices: points that are never removed. levels: None or N
integers: points of different levels are never duplicates.

Two points are duplicates when they are on the same level and their
distance is a number not greater than the tolerance (a NaN distance never
is). The points are taken in index order; a point that is not protected
is removed when it has a protected duplicate or an earlier duplicate that
stays. So nothing removed lies farther than the tolerance from a point
that stays, and of three points 0.9 tolerance apart in a row only the
middle one goes.

Returns the removed indices, ascending, as an int64 array; with
survivors=True a pair (removed, survivors): for each removed index the
nearest point that stays on its level (of equally near ones the lowest
index), or -1 if none lies within the tolerance.

The points are handed to the library's pass through the core stand-in's
model database, which takes one call at a time: calls from several
threads wait for one another, with the GIL released. Raises ValueError for
points that are not an (N, 3) array of numbers, a tolerance that is NaN,
infinite or negative, or protected points or levels that do not fit.)");
}
