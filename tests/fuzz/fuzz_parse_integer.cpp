// Driver::ParseInteger against the rule read plainly (reference.h): for
// every text, the same value and the same error position.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/parse_integer.h"
#include "reference.h"

namespace {

void Show(const char* Label, const std::string& Text) {
    std::fprintf(stderr, "%s (%zu bytes):", Label, Text.size());
    for (size_t i = 0; i < Text.size() && i < 80; ++i) std::fprintf(stderr, " %02X", static_cast<unsigned char>(Text[i]));
    std::fprintf(stderr, "%s\n", Text.size() > 80 ? " ..." : "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    // A text carries a 16-bit length.
    if (Size > 65535) return -1;
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    const Reference::Parsed Want = Reference::ParseInteger(Text);
    const Driver::ParsedInteger Got = Driver::ParseInteger({Text.data(), static_cast<uint16_t>(Size)});
    if (Got.Value != Want.Value || Got.ErrorPos != Want.ErrorPos) {
        Show("text", Text);
        std::fprintf(stderr, "ParseInteger gave value %d, error position %u; the rule gives value %d, position %u\n",
                     Got.Value, Got.ErrorPos, Want.Value, Want.ErrorPos);
        std::abort();
    }
    return 0;
}
