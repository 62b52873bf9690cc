#include "app/driver.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Arguments are ignored: every size, position and file name is fixed.
int main() {
#if defined(__GLIBC__)
    // The stages create and release picture-sized buffers one after another.
    // Served from the heap and kept there, a released buffer's pages are
    // reused by the next one instead of being returned to the system and
    // faulted in again.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
    return runLandscape();
}
