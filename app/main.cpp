#include "app/driver.h"

// Arguments are ignored: every size, position and file name is fixed.
int main() {
    prepareHeap();
    return runLandscape();
}
