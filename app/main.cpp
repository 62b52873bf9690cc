#include "app/console.h"
#include "app/driver.h"
#include "app/heap.h"

// Arguments are ignored but for --help and --version: every size, position
// and file name is fixed.
int main(int argc, char** argv) {
    if (answerHelpOrVersion(argc, argv)) return 0;
    warnAboutThreadSetting();
    prepareHeap();
    return runLandscape(Scene{});
}
