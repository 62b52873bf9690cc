// The program with the literal one-thread forms of the tracing and of the
// three effects: the baseline the benchmarks compare the real program with.
#include "app/driver.h"
#include "post/reference.h"

int main() {
    const RenderRoute literal{
        [](PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
           ColorBuffer& color, DepthBuffer& depth,
           WorkerPool&) { traceRaysLiteral(mesh, levels, textures, color, depth); },
        [](const ColorBuffer& in, WorkImage& out, PictureSize size, WorkerPool&) {
            reference::antialiasing(in, out, size);
        },
        [](const ColorBuffer& in, const DepthBuffer& depth, WorkImage& out, PictureSize size,
           WorkerPool&) { reference::depthOfField(in, depth, out, size); },
        [](ColorBuffer& color, WorkImage& work, PictureSize size, WorkerPool&) {
            return reference::bloom(color, work, size);
        },
    };
    return runLandscape(literal);
}
