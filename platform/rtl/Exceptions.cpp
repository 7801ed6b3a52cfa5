// Format and the shared raisers of the runtime's exceptions.
#include "Exceptions.h"

#include <cstdarg>
#include <cstdio>

namespace rtl {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Measuring pass; it consumes its list, so it gets the copy and args stays unread for the
    // second pass.
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result;
    if (needed > 0) {
        result.resize(static_cast<size_t>(needed));
        // Size plus one covers the terminator written at result[size()]; a count of zero or less
        // leaves it empty.
        std::vsnprintf(result.data(), result.size() + 1, format, args);
    }
    va_end(args);
    return result;
}

void RaiseListIndexError(long long index) {
    throw EListError(Format("List index out of bounds (%lld)", index));
}

}  // namespace rtl
