#include "platform/FreedMemory.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's features
#if defined(__GLIBC__)
#include <malloc.h>
#endif

void KeepFreedMemory()
{
#if defined(__GLIBC__)
    // Blocks up to 4 MB come from the heap (above: mapped on their own, as large images are);
    // the heap's free top is given back once it exceeds 16 MB.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
#endif
}
