// The Global section is a run of parameters, each ended by the parameter
// delimiter (parameter 1, "," when empty); the section ends with the
// record delimiter (parameter 2, ";" when empty). Strings are Hollerith
// strings, "5HHELLO", which may hold either delimiter.
#include "iges_global_walk.h"

#include <cstring>

#include "core/core_services.h"
#include "syntax/iges_global_scan.h"
#include "syntax/scan_number.h"
#include "text_slot.h"

namespace zanitdi {
namespace {

constexpr int kModelScaleParameter = 13;
constexpr int kUnitsFlagParameter = 14;
constexpr int kUnitsNameParameter = 15;
constexpr int kVersionParameter = 23;
constexpr int kUnitsFlagNamed = 3;

constexpr char kDefaultText[] = "<Default>";

const char* UnitsWord(int flag) {
    static const char* const kWords[12] = {
        nullptr,  "Inches",     "Millimeters", nullptr,   "Feet",        "Miles",
        "Meters", "Kilometers", "Mils",        "Microns", "Centimeters", "Microinches",
    };
    if (flag >= 1 && flag <= 11 && kWords[flag]) return kWords[flag];
    return "Not Available";
}

const char* VersionText(int flag) {
    static const char* const kTexts[12] = {
        "2.0",
        "1.0",
        "ANSI Y14.26M - 1981",
        "2.0",
        "3.0",
        "ASME/ANSI Y14.26M - 1987",
        "4.0",
        "ASME Y14.26M - 1989",
        "5.0",
        "5.1",
        "USPRO/IPO100 IGES5.2",
        "5.3",
    };
    if (flag < 1) return kTexts[0];
    if (flag > 11) return kTexts[11];
    return kTexts[flag];
}

// The library's Global text: NUL-terminated, read in place.
class PlainText {
public:
    PlainText(const char* text, size_t length) : text_(text), length_(length) {}

    size_t size() const { return length_; }
    char operator[](size_t i) const { return text_[i]; }
    bool ScanInt(size_t i, int* value, size_t* end) const {
        const char* e = nullptr;
        if (!zanitdi::ScanInt(text_ + i, value, &e)) return false;
        *end = static_cast<size_t>(e - text_);
        return true;
    }
    bool ScanReal(size_t i, double* value) const { return zanitdi::ScanReal(text_ + i, value); }
    const char* data() const { return text_; }

private:
    const char* text_;
    size_t length_;
};

// Stores what the record takes from the parameters; a malformed value
// fails the walk, and Hollerith counts are taken as written.
class RecordSink {
public:
    RecordSink(const PlainText& text, char* work, igs_hdr* hdr) : text_(text), work_(work), hdr_(hdr) {}

    int last_parameter() const { return kVersionParameter; }
    bool repair_counts() const { return false; }
    bool Malformed(int, size_t) { return false; }
    void Recounted(int, int, size_t) {}

    void String(int parameter, size_t start, size_t length, bool empty) {
        if (empty) {
            StoreString(parameter, kDefaultText, sizeof kDefaultText - 1);
            return;
        }
        std::memcpy(work_, text_.data() + start, length);
        work_[length] = '\0';
        StoreString(parameter, work_, length);
    }

    void Integer(int parameter, int number) {
        if (parameter == kUnitsFlagParameter) {
            if (number == kUnitsFlagNamed)
                units_name_follows_ = true;
            else
                StoreInSlot(hdr_->units_name, UnitsWord(number));
        } else if (parameter == kVersionParameter) {
            StoreInSlot(hdr_->iges_ver, VersionText(number));
        }
    }

    void Real(int parameter, double number, size_t) {
        if (parameter == kModelScaleParameter) hdr_->model_scale = number;
    }

private:
    void StoreString(int parameter, const char* s, size_t n) {
        switch (parameter) {
            case 3: StoreInSlot(hdr_->prod_id, s, n); break;
            case 4: StoreInSlot(hdr_->file_name, s, n); break;
            case 5: StoreInSlot(hdr_->native_sys_id, s, n); break;
            case 6: StoreInSlot(hdr_->preproc_ver, s, n); break;
            case kUnitsNameParameter:
                if (units_name_follows_) StoreInSlot(hdr_->units_name, s, n);
                break;
            case 18: StoreInSlot(hdr_->file_date, s, n); break;
            case 21: StoreInSlot(hdr_->author, s, n); break;
            case 22: StoreInSlot(hdr_->author_org, s, n); break;
            default: break;  // read only to check its form
        }
    }

    const PlainText& text_;
    char* work_;
    igs_hdr* hdr_;
    bool units_name_follows_ = false;
};

}  // namespace

bool WalkIgesGlobal(const char* text, size_t length, igs_hdr* hdr) {
    char* work = static_cast<char*>(DM_ALLOC(length + 1));
    if (!work) return false;
    PlainText plain(text, length);
    RecordSink sink(plain, work, hdr);
    bool ok = IgesGlobalScan<PlainText, RecordSink>(plain, sink).Run();
    DM_FREE(work, 0);
    return ok;
}

}  // namespace zanitdi
