// The program with the literal one-thread forms of the tracing and of the
// three effects: the baseline the benchmarks compare the real program with.
#include "app/driver.h"
#include "tests/post/post_reference.h"

int main() {
    const RenderRoute literal{traceRaysLiteral, reference::antialiasing, reference::depthOfField,
                              reference::bloom};
    return runLandscape(literal);
}
