// The walk over an IGES Global section's parameters, shared by the
// library's header reader and the zanitdi tool's model loader, so that
// both find the same delimiters, strings and numbers in a Global section.
//
// The walk is written against two small interfaces:
//
//   Text   size_t size() const;
//          char operator[](size_t i) const;          // '\0' at and after size()
//          bool ScanInt(size_t i, int* v, size_t* end) const;   // "%d" at i
//          bool ScanReal(size_t i, double* v) const;             // "%lf" at i
//
//   Sink   int last_parameter() const;               // the walk ends after it
//          bool repair_counts() const;               // see below
//          void String(int p, size_t start, size_t length, bool empty);
//          void Integer(int p, int value);
//          void Real(int p, double value, size_t value_start);
//          bool Malformed(int p, size_t value_start); // true: go on
//          void Recounted(int p, int count, size_t length);
//
// A Hollerith string's count decides where it ends. With repair_counts()
// a count that does not end the string at a delimiter (some writers count
// wrong, 38H before a 32-character name) is overruled: the string then
// runs from behind its H to the next delimiter, and Recounted() reports
// it. Without it the count is taken as written.
#ifndef ZANITDI_IGES_GLOBAL_SCAN_H
#define ZANITDI_IGES_GLOBAL_SCAN_H

#include <cstddef>

namespace zanitdi {

enum class GlobalKind { kString, kInteger, kReal };

// The 26 Global parameters by number (index 0 unused).
constexpr GlobalKind kGlobalParameterKind[27] = {
    GlobalKind::kString,                                                                     // unused
    GlobalKind::kString,  GlobalKind::kString,  GlobalKind::kString,  GlobalKind::kString,   // 1-4
    GlobalKind::kString,  GlobalKind::kString,  GlobalKind::kInteger, GlobalKind::kInteger,  // 5-8
    GlobalKind::kInteger, GlobalKind::kInteger, GlobalKind::kInteger, GlobalKind::kString,   // 9-12
    GlobalKind::kReal,    GlobalKind::kInteger, GlobalKind::kString,  GlobalKind::kInteger,  // 13-16
    GlobalKind::kReal,    GlobalKind::kString,  GlobalKind::kReal,    GlobalKind::kReal,     // 17-20
    GlobalKind::kString,  GlobalKind::kString,  GlobalKind::kInteger, GlobalKind::kInteger,  // 21-24
    GlobalKind::kString,  GlobalKind::kString,                                               // 25-26
};

constexpr int kGlobalParameterCount = 26;

// The kind of a parameter; one past the table is read as a string.
inline GlobalKind GlobalParameterKind(int parameter) {
    return parameter <= kGlobalParameterCount ? kGlobalParameterKind[parameter] : GlobalKind::kString;
}

inline bool IsHollerithMark(char c) { return c == 'H' || c == 'h'; }

template <class Text, class Sink>
class IgesGlobalScan {
public:
    IgesGlobalScan(const Text& text, Sink& sink) : text_(text), length_(text.size()), sink_(sink) {}

    char delimiter() const { return delimiter_; }
    char record_delimiter() const { return record_delimiter_; }

    // Finds the two delimiters (parameters 1 and 2); returns where the
    // value of parameter 2 begins.
    size_t FindDelimiters() {
        size_t pos = FindDelimiter();
        record_delimiter_ = RecordDelimiterAt(pos);
        return pos;
    }

    // Finds the delimiters and walks the parameters from 3 on. True when
    // the sink's last parameter or the end of the text was reached; false
    // when a parameter did not read and the sink did not go on.
    bool Run() {
        size_t pos = FindDelimiters();
        int parameter = 2;
        const int last = sink_.last_parameter();
        for (; pos < length_; ++pos) {
            if (text_[pos] != delimiter_) continue;
            ++parameter;
            size_t value = pos + 1;
            while (value < length_ && text_[value] == ' ') ++value;
            bool empty = text_[value] == delimiter_ || text_[value] == record_delimiter_;
            bool ok = true;
            switch (GlobalParameterKind(parameter)) {
                case GlobalKind::kString: ok = ReadString(parameter, value, empty, &pos); break;
                case GlobalKind::kInteger: ok = ReadInteger(parameter, value, empty); break;
                case GlobalKind::kReal: ok = ReadReal(parameter, value, empty); break;
            }
            if (!ok && !sink_.Malformed(parameter, value)) return false;
            if (parameter >= last) return true;
        }
        return true;
    }

private:
    // Parameter 1 given as a Hollerith string ("1H,") names the delimiter;
    // an empty one leaves the delimiter itself in column 1. Returns where
    // the value of parameter 2 begins.
    size_t FindDelimiter() {
        int count = 0;
        size_t end = 0;
        if (length_ > 4 && text_.ScanInt(0, &count, &end)) {
            delimiter_ = text_[2];
            return 4;
        }
        delimiter_ = text_[0];
        return 1;
    }

    // The record delimiter only matters as the end of an empty value, so
    // a parameter 2 that is not a plain "1H;" leaves the usual ";".
    char RecordDelimiterAt(size_t pos) const {
        while (pos < length_ && text_[pos] == ' ') ++pos;
        int count = 0;
        size_t end = 0;
        if (pos < length_ && text_[pos] != delimiter_ && text_.ScanInt(pos, &count, &end) && count >= 1 &&
            IsHollerithMark(text_[end]) && text_[end + 1] != '\0')
            return text_[end + 1];
        return ';';
    }

    bool ReadString(int parameter, size_t value, bool empty, size_t* pos) {
        if (empty) {
            sink_.String(parameter, value, 0, true);
            return true;
        }
        int count = 0;
        size_t end = 0;
        (void)text_.ScanInt(value, &count, &end);
        if (count < 1) return false;
        size_t mark = value;
        while (mark < length_ && !IsHollerithMark(text_[mark])) ++mark;
        if (mark >= length_) return false;
        size_t start = mark + 1;
        size_t left = length_ - start;
        size_t taken = static_cast<size_t>(count) < left ? static_cast<size_t>(count) : left;
        if (sink_.repair_counts() && !EndsAtDelimiter(start + taken)) {
            size_t stop = start;
            while (stop < length_ && text_[stop] != delimiter_ && text_[stop] != record_delimiter_) ++stop;
            taken = stop - start;
            sink_.Recounted(parameter, count, taken);
        }
        sink_.String(parameter, start, taken, false);
        // Go on behind the string: a delimiter inside it opens nothing.
        // (An empty string recounted from "nH," leaves the walk on H,
        // and the delimiter behind it opens the next parameter.)
        *pos = start + taken - 1;
        return true;
    }

    // True when a delimiter follows position i, blanks aside.
    bool EndsAtDelimiter(size_t i) const {
        while (i < length_ && text_[i] == ' ') ++i;
        return i < length_ && (text_[i] == delimiter_ || text_[i] == record_delimiter_);
    }

    bool ReadInteger(int parameter, size_t value, bool empty) {
        int number = 0;
        size_t end = 0;
        if (!empty && !text_.ScanInt(value, &number, &end)) return false;
        sink_.Integer(parameter, number);
        return true;
    }

    bool ReadReal(int parameter, size_t value, bool empty) {
        double number = 0.0;
        if (!empty && !text_.ScanReal(value, &number)) return false;
        sink_.Real(parameter, number, value);
        return true;
    }

    const Text& text_;
    size_t length_;
    Sink& sink_;
    char delimiter_ = ',';
    char record_delimiter_ = ';';
};

}  // namespace zanitdi

#endif
