// The program with the literal one-thread forms of the tracing and of the
// three effects: the baseline the benchmarks compare the real program with.
#include "app/driver.h"
#include "post/reference.h"

int main() {
    const RenderRoute literal{
        [](PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
           ColorBuffer& color, DepthBuffer& depth,
           WorkerPool&) { traceRaysLiteral(mesh, levels, textures, color, depth); },
        [](const ColorBuffer& in, WorkImage& out, WorkerPool&) {
            reference::antialiasing(in, out);
        },
        [](const ColorBuffer& in, const DepthBuffer& depth, WorkImage& out, WorkerPool&) {
            reference::depthOfField(in, depth, out);
        },
        [](ColorBuffer& color, WorkImage& work, WorkerPool&) {
            return reference::bloom(color, work);
        },
    };
    return runLandscape(literal);
}
