#include "platform/os/heap_release.h"

#include <malloc.h>

namespace os {

bool releaseFreeHeap() { return malloc_trim(0) != 0; }

}  // namespace os
