// What a freestanding compiler may call on its own for copies, fills and
// compares: the only library the real-mode program has.

#include <cstddef>

extern "C" {
void* memcpy(void* To, const void* From, size_t Count) {
    auto* T = static_cast<unsigned char*>(To);
    auto* F = static_cast<const unsigned char*>(From);
    while (Count--) *T++ = *F++;
    return To;
}
void* memmove(void* To, const void* From, size_t Count) {
    auto* T = static_cast<unsigned char*>(To);
    auto* F = static_cast<const unsigned char*>(From);
    if (T < F)
        while (Count--) *T++ = *F++;
    else
        while (Count--) T[Count] = F[Count];
    return To;
}
void* memset(void* To, int Byte, size_t Count) {
    auto* T = static_cast<unsigned char*>(To);
    while (Count--) *T++ = static_cast<unsigned char>(Byte);
    return To;
}
int memcmp(const void* A, const void* B, size_t Count) {
    auto* X = static_cast<const unsigned char*>(A);
    auto* Y = static_cast<const unsigned char*>(B);
    for (; Count--; ++X, ++Y)
        if (*X != *Y) return *X < *Y ? -1 : 1;
    return 0;
}
}
