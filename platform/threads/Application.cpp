// Placeholder of the application object (being written).
#include "Application.h"
namespace threads {
bool IsMainThread() {
    return true;
}
}  // namespace threads
