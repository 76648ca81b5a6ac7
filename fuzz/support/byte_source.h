// Turns fuzz input into small decisions; once the bytes run out every
// further decision takes its first choice.
#ifndef ZANITDI_FUZZ_BYTE_SOURCE_H
#define ZANITDI_FUZZ_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>

namespace zanitdi_fuzz {

class ByteSource {
public:
    ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // A number in [0, n), n >= 1.
    int Below(int n) { return static_cast<int>(Byte() % static_cast<unsigned>(n)); }
    // True with a chance of about one in n.
    bool OneIn(int n) { return Below(n) == n - 1; }
    bool Empty() const { return pos_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace zanitdi_fuzz

#endif
