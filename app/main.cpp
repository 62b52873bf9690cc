#include "app/driver.h"
#include "app/heap.h"

// Arguments are ignored: every size, position and file name is fixed.
int main() {
    prepareHeap();
    return runLandscape();
}
