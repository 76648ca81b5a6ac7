// A header record preset to a sentinel pattern, with guard bytes behind
// it, so that a target can tell every byte a reader wrote from the bytes
// it left alone. The pattern has its high bit set in every byte: a NUL or
// a 7-bit text written by a reader always differs from it.
#ifndef ZANITDI_FUZZ_SENTINEL_RECORD_H
#define ZANITDI_FUZZ_SENTINEL_RECORD_H

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "fuzz_check.h"

namespace zanitdi_fuzz {

// Bytes [begin, end) of a record.
struct ByteRange {
    size_t begin;
    size_t end;
};

template <typename Record>
class SentinelRecord {
public:
    SentinelRecord() : bytes_(sizeof(Record) + kGuard) {
        for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = Pattern(i);
    }

    Record* get() { return reinterpret_cast<Record*>(bytes_.data()); }
    const Record* get() const { return reinterpret_cast<const Record*>(bytes_.data()); }
    const unsigned char* bytes() const { return bytes_.data(); }

    bool Untouched(size_t begin, size_t end) const {
        for (size_t i = begin; i < end; ++i)
            if (bytes_[i] != Pattern(i)) return false;
        return true;
    }
    bool Untouched() const { return Untouched(0, sizeof(Record)); }

    // Aborts unless every changed byte lies in one of the writable ranges;
    // the guard behind the record must be untouched as well.
    void ExpectChangesWithin(std::initializer_list<ByteRange> writable, const char* reader) const {
        std::vector<bool> may(sizeof(Record), false);
        for (const ByteRange& r : writable)
            for (size_t i = r.begin; i < r.end && i < may.size(); ++i) may[i] = true;
        for (size_t i = 0; i < bytes_.size(); ++i) {
            bool allowed = i < may.size() && may[i];
            FUZZ_CHECK(allowed || bytes_[i] == Pattern(i), "%s wrote byte %zu outside its fields", reader, i);
        }
    }

    void ExpectGuardUntouched(const char* reader) const {
        FUZZ_CHECK(Untouched(sizeof(Record), bytes_.size()), "%s wrote past the end of the record", reader);
    }

    bool SameBytes(const SentinelRecord& other) const {
        return std::memcmp(bytes_.data(), other.bytes_.data(), bytes_.size()) == 0;
    }

    // Offset of the first NUL in [begin, end), or end when there is none.
    size_t FirstNul(size_t begin, size_t end) const {
        for (size_t i = begin; i < end; ++i)
            if (bytes_[i] == 0) return i;
        return end;
    }

    static unsigned char Pattern(size_t i) { return static_cast<unsigned char>(0x80 | ((i * 37 + 11) & 0x7F)); }

private:
    static constexpr size_t kGuard = 64;
    std::vector<unsigned char> bytes_;
};

}  // namespace zanitdi_fuzz

#endif
