// Text slots of the header records: fixed-width, always NUL-terminated.
#ifndef ZANITDI_TEXT_SLOT_H
#define ZANITDI_TEXT_SLOT_H

#include <cstddef>
#include <cstring>

namespace zanitdi {

// Stores the first length bytes of text in a slot of width bytes. A text
// that does not fit is cut to width - 1 bytes so that the NUL always fits;
// the bytes behind the NUL are left as they were.
inline void StoreInSlot(char* slot, size_t width, const char* text, size_t length) {
    if (width == 0) return;
    size_t kept = length < width - 1 ? length : width - 1;
    std::memcpy(slot, text, kept);
    slot[kept] = '\0';
}

template <size_t Width>
inline void StoreInSlot(char (&slot)[Width], const char* text, size_t length) {
    StoreInSlot(slot, Width, text, length);
}

template <size_t Width>
inline void StoreInSlot(char (&slot)[Width], const char* text) {
    StoreInSlot(slot, Width, text, std::strlen(text));
}

}  // namespace zanitdi

#endif
