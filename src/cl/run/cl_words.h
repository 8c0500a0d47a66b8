// Little-endian values in CL work words (the low word first) and in bytes at an offset. Kept inline:
// the interpreter reads its operands through them.
#pragma once
#include <cstdint>
#include <cstring>

// The 32-bit value of the words lo and hi.
inline int32_t ClJoin32(int16_t lo, int16_t hi) {
    return (int32_t)((uint32_t)(uint16_t)lo | (uint32_t)(uint16_t)hi << 16);
}

// The 32-bit value in the two words from w.
inline int32_t ClLong(const int16_t* w) {
    return ClJoin32(w[0], w[1]);
}

// Puts v into the two words from w, the low word first.
inline void ClPutLong(int16_t* w, int32_t v) {
    w[0] = (int16_t)(v & 0xFFFF);
    w[1] = (int16_t)((uint32_t)v >> 16);
}

// The 16- and 32-bit values in the bytes from p + off.
inline int16_t ClGet16(const void* p, int off) {
    int16_t v;
    memcpy(&v, static_cast<const unsigned char*>(p) + off, 2);
    return v;
}

inline int32_t ClGet32(const void* p, int off) {
    int32_t v;
    memcpy(&v, static_cast<const unsigned char*>(p) + off, 4);
    return v;
}

inline void ClPut16(void* p, int off, int16_t v) {
    memcpy(static_cast<unsigned char*>(p) + off, &v, 2);
}

inline void ClPut32(void* p, int off, int32_t v) {
    memcpy(static_cast<unsigned char*>(p) + off, &v, 4);
}
