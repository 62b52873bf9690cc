// The program with the literal one-thread forms of the tracing and of the
// three effects: the baseline the benchmarks compare the real program with.
#include "app/driver.h"

int main() { return runLandscape(Scene{}, LiteralRoute); }
