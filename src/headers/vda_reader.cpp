// VDA-FS header reader: lines 0 to 19 of the header block.
//
// Line 0 names the block and, behind its last slash, how many lines it
// has ("NAME = HEADER / 20"); lines 1 to 19 carry a 21-column label and
// a value from column 22. Only the first 72 columns hold data: columns 73
// to 80 are a sequence number, so a value is at most columns 22 to 72
// (51 characters).
//
// Lines are read with room for 81 characters, line end included. An
// 80-column line fits whole with an LF, but with CR LF it is 82 bytes:
// the read stops before the LF, which would then come back as a line of
// its own and move every later line into the wrong slot. So a piece that
// holds nothing but a line end (LF or CR LF), read right behind a piece
// that filled the read without ending in LF (an 80-column line and its
// CR, or an 81-column line), is the rest of that line and is passed over.
// A longer line still comes in pieces of 81 characters, each of which
// counts as a line.
#include <cstring>

#include "core/core_file.h"
#include "core/core_services.h"
#include "syntax/scan_number.h"
#include "text_slot.h"
#include "zanitdi.h"

namespace {

using zanitdi::kLineCapacity;
constexpr size_t kPieceMax = kLineCapacity - 1;
constexpr int kHeaderLines = 20;
constexpr size_t kLabelColumns = 21;
constexpr size_t kValueMax = 51;
constexpr int kMinimumCount = 20;

// The slot each header line goes to; -1: the line is dropped (line 0 is
// only checked).
constexpr int kSlotOfLine[kHeaderLines] = {-1, -1, 0, -1, 1, 2, 3, 4, 5, 6, 7, -1, 8, 9, 10, 11, 12, -1, 13, 14};

// The value of a line, NUL-terminated in value (at least kLineCapacity
// bytes). A full-width value loses its trailing blanks; a shorter one is
// kept as read, line end and all. Returns its length.
size_t LineValue(const char* line, bool first_line, char* value) {
    size_t length = std::strlen(line);
    size_t skip = first_line ? 0 : kLabelColumns;
    size_t n = length > skip ? length - skip : 0;
    const char* start = line + (length > skip ? skip : length);
    if (n >= kValueMax) {
        n = kValueMax;
        while (n > 0 && start[n - 1] == ' ') --n;
    }
    std::memcpy(value, start, n);
    value[n] = '\0';
    return n;
}

// The count behind the last slash of line 0 (the first character does not
// count) must not be below 20; no number at all passes.
bool CountCheckPasses(const char* value, size_t length) {
    size_t slash = length;
    for (size_t i = length; i-- > 1;) {
        if (value[i] == '/') {
            slash = i;
            break;
        }
    }
    if (slash == length) return false;
    int count = 0;
    if (!zanitdi::ScanInt(value + slash + 1, &count)) return true;
    return count >= kMinimumCount;
}

bool IsBareLineEnd(const char* piece) {
    return std::strcmp(piece, "\n") == 0 || std::strcmp(piece, "\r\n") == 0;
}

// The lines of the header block, one per call, as the rule above joins
// the pieces that the line reader hands over.
class HeaderLines {
public:
    bool Open(const char* path) { return file_.Open(path); }
    void Close() { file_.Close(); }

    // The next line into line (kLineCapacity bytes); false when the file
    // has no further line.
    bool Next(char* line) {
        if (!file_.ReadLine(line)) return false;
        if (last_filled_ && IsBareLineEnd(line) && !file_.ReadLine(line)) return false;
        size_t n = std::strlen(line);
        last_filled_ = n == kPieceMax && line[n - 1] != '\n';
        return true;
    }

private:
    zanitdi::CoreFile file_;
    bool last_filled_ = false;
};

}  // namespace

extern "C" void get_vda_hdr(const char* path, vda_hdr* hdr, int* status) {
    if (!status) return;
    *status = -1;
    if (!path || !hdr || !fileexist(path)) return;
    HeaderLines lines;
    if (!lines.Open(path)) return;
    char line[kLineCapacity];
    char value[kLineCapacity];
    for (int i = 0; i < kHeaderLines; ++i) {
        if (!lines.Next(line)) return;
        size_t n = LineValue(line, i == 0, value);
        if (i == 0 && !CountCheckPasses(value, n)) return;
        int slot = kSlotOfLine[i];
        if (slot >= 0) zanitdi::StoreInSlot(hdr->slot[slot], value, n);
    }
    lines.Close();
    *status = 0;
}
