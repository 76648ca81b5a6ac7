// The HTML report and the null copy of zanitdi dedup under arbitrary
// IGES bytes: load, remove duplicates (the tool's passes), render the page
// and write the copy in memory. The page must be well-formed (every
// element closed in order, text and attribute values escaped, valid
// UTF-8), no coordinate attribute may carry anything but whole numbers,
// and the copy must be the input's records with only the removed
// entities' records changed, each of them null.
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "dedup_pass.h"
#include "dedup_report.h"
#include "fuzz_check.h"
#include "html_report.h"
#include "iges_document.h"
#include "iges_error.h"
#include "iges_model_loader.h"
#include "iges_null_copy.h"
#include "report_views.h"
#include "utf8.h"
#include "zanitcore_model.h"

namespace {

using zanitdi_iges::IgesDocument;
using zanitdi_iges::IgesError;

bool IsVoid(const std::string& tag) { return tag == "meta" || tag == "br" || tag == "input" || tag == "hr"; }
// Elements whose end tag the page may leave out.
bool EndOptional(const std::string& tag) { return tag == "td" || tag == "th" || tag == "tr"; }

bool IsNumberList(const std::string& v, const char* allowed) {
    return v.find_first_not_of(allowed) == std::string::npos;
}

// Checks the text between tags: entities only as &name; or &#...;.
void CheckText(const std::string& page, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
        const unsigned char c = static_cast<unsigned char>(page[k]);
        FUZZ_CHECK(c >= 0x20 || c == '\n' || c == '\t' || c == '\r', "control character %u in text at %zu", c,
                   k);
        FUZZ_CHECK(c != '>', "unescaped > in text at %zu", k);
        if (c == '&') {
            const size_t semi = page.find(';', k);
            FUZZ_CHECK(semi != std::string::npos && semi < to && semi - k <= 10, "bare & in text at %zu", k);
        }
    }
}

void CheckAttributes(const std::string& tag, const std::string& attrs) {
    for (size_t at = 0; at < attrs.size();) {
        const size_t eq = attrs.find('=', at);
        if (eq == std::string::npos) break;
        std::string name = attrs.substr(at, eq - at);
        name.erase(0, name.find_first_not_of(' '));
        FUZZ_CHECK(eq + 1 < attrs.size() && attrs[eq + 1] == '"', "unquoted attribute %s of <%s>", name.c_str(),
                   tag.c_str());
        const size_t end = attrs.find('"', eq + 2);
        FUZZ_CHECK(end != std::string::npos, "unterminated attribute %s of <%s>", name.c_str(), tag.c_str());
        const std::string value = attrs.substr(eq + 2, end - eq - 2);
        FUZZ_CHECK(value.find('<') == std::string::npos, "< in attribute %s", name.c_str());
        if (name == "d") FUZZ_CHECK(IsNumberList(value, "0123456789 -Mlh"), "path data %s", value.c_str());
        if (name == "viewBox") FUZZ_CHECK(IsNumberList(value, "0123456789 -"), "viewBox %s", value.c_str());
        if (name == "data-de" || name == "data-s")
            FUZZ_CHECK(IsNumberList(value, "0123456789"), "%s", value.c_str());
        at = end + 1;
    }
}

void CheckPage(const std::string& page) {
    for (size_t k = 0; k < page.size();) {
        if (static_cast<unsigned char>(page[k]) < 0x80) {
            ++k;
            continue;
        }
        const size_t len = zanitdi_tool::Utf8SequenceAt(page, k);
        FUZZ_CHECK(len > 0, "the page is not UTF-8 at byte %zu", k);
        k += len;
    }
    FUZZ_CHECK(page.compare(0, 15, "<!DOCTYPE html>") == 0, "no doctype");
    std::vector<std::string> open;
    size_t k = 15;
    while (k < page.size()) {
        const size_t lt = page.find('<', k);
        CheckText(page, k, lt == std::string::npos ? page.size() : lt);
        if (lt == std::string::npos) break;
        const size_t gt = page.find('>', lt);
        FUZZ_CHECK(gt != std::string::npos, "an unterminated tag at %zu", lt);
        const bool closing = page[lt + 1] == '/';
        const size_t name_at = lt + (closing ? 2 : 1);
        size_t name_end = name_at;
        while (name_end < gt && std::strchr(" />", page[name_end]) == nullptr) ++name_end;
        const std::string tag = page.substr(name_at, name_end - name_at);
        FUZZ_CHECK(!tag.empty() &&
                       tag.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos,
                   "a bad tag name at %zu", lt);
        k = gt + 1;
        if (closing) {
            while (!open.empty() && open.back() != tag && EndOptional(open.back())) open.pop_back();
            FUZZ_CHECK(!open.empty() && open.back() == tag, "</%s> closes <%s>", tag.c_str(),
                       open.empty() ? "nothing" : open.back().c_str());
            open.pop_back();
            continue;
        }
        CheckAttributes(tag, page.substr(name_end, gt - name_end));
        if (IsVoid(tag) || page[gt - 1] == '/') continue;
        if (tag == "td" || tag == "th")
            while (!open.empty() && (open.back() == "td" || open.back() == "th")) open.pop_back();
        if (tag == "tr")
            while (!open.empty() && EndOptional(open.back())) open.pop_back();
        if (tag == "script" || tag == "style") {
            // Raw text up to its end tag, which it must not hold before.
            const size_t end = page.find("</" + tag + ">", k);
            FUZZ_CHECK(end != std::string::npos, "<%s> never ends", tag.c_str());
            k = end + tag.size() + 3;
            continue;
        }
        open.push_back(tag);
    }
    FUZZ_CHECK(open.empty(), "<%s> is never closed", open.empty() ? "" : open.back().c_str());
}

// The input's lines and the copy's agree but for the Directory Entry and
// Parameter Data records of the entities made null (by their places in
// their sections, as the directory places them).
void CheckCopy(const IgesDocument& doc, const std::string& bytes, const std::string& copy,
               const std::set<int>& nulled) {
    FUZZ_CHECK(copy.size() == bytes.size(), "the copy has %zu bytes, the input %zu", copy.size(), bytes.size());
    std::set<std::pair<char, int>> theirs;
    for (const zanitdi_iges::DirectoryEntry& d : doc.directory()) {
        if (!nulled.count(d.de_number)) continue;
        theirs.insert({'D', d.de_number});
        theirs.insert({'D', d.de_number + 1});
        for (int k = 0; k < d.pd_count; ++k) theirs.insert({'P', d.pd_first + k});
    }
    // A record's number is its place in its section (the sequence
    // numbers in columns 74 to 80 are not read).
    std::map<char, int> count;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end + 1;
        const char section = end - at >= 73 ? bytes[at + 72] : ' ';
        const int number = ++count[section];
        if (bytes.compare(at, end - at, copy, at, end - at) != 0) {
            FUZZ_CHECK(end - at >= 80, "a short line at %zu changed", at);
            FUZZ_CHECK(theirs.count({section, number}), "record %c%d changed, not one of an entity made null",
                       section, number);
        }
        at = end;
    }
    IgesDocument again(copy);
    for (const zanitdi_iges::DirectoryEntry& d : again.directory())
        if (nulled.count(d.de_number)) FUZZ_CHECK(d.type == 0, "DE %d is not null in the copy", d.de_number);
}

void ReportAndCopy(const std::string& bytes) {
    IgesDocument doc(bytes);
    zanitdi_tool::DedupRun run;
    run.path = "fuzz <&\"'>.igs";
    run.load = zanitdi_iges::LoadIgesModel(doc, zanitdi_iges::LoadOptions());
    zanitdi_tool::RemoveDuplicates(doc, &run);
    std::vector<int> colours;
    std::vector<int> de_numbers;
    for (const zanitdi_iges::LoadedEntity& e : run.removed) {
        de_numbers.push_back(e.de_number);
        colours.push_back(e.de_number % 11 - 5);
    }
    for (const zanitdi_tool::NulledSubordinate& e : run.subordinates) de_numbers.push_back(e.de);
    // A small budget, so that thinning is reached as well.
    zanitdi_tool::HtmlReportOptions options;
    options.kept_bytes = 64 + bytes.size() % 4096;
    options.page_bytes = 300000;
    const std::string page = zanitdi_tool::HtmlReport(
        run, colours, zanitdi_tool::IgesShapeSource(doc, run.load.entities), options);
    CheckPage(page);
    CheckCopy(doc, bytes, zanitdi_iges::WithNullEntities(doc, de_numbers),
              std::set<int>(de_numbers.begin(), de_numbers.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        ReportAndCopy(bytes);
    } catch (const IgesError&) {
    } catch (const std::bad_alloc&) {
    }
    zmdb_clear();
    return 0;
}
