// The program's whole control flow: the stages in their fixed order, the
// buffers passed between them, the console lines and the closing sequence.
#pragma once

#include "common/common.h"
#include "common/parallel.h"
#include "common/scene.h"
#include "spatial/spatial.h"
#include "terrain/terrain.h"
#include "trace/trace.h"

// The stages that exist in more than one form: the program runs the fast
// ones, or with --literal the literal one-thread forms, which the benchmarks
// also compare it with. Each gets the run's one pool of worker threads.
struct RenderRoute {
    void (*traceRays)(PolygonList&, const CubeLevels&, const TextureSet&, ColorBuffer&,
                      DepthBuffer&, const Scene&, const ProgressReport&, WorkerPool&);
    // The tracing from the map itself, without a mesh, for every scene but
    // the classic one; null where the route always makes the mesh.
    void (*traceMap)(const FineHeightMap&, const TextureSet&, ColorBuffer&, DepthBuffer&,
                     const Scene&, const ProgressReport&, WorkerPool&);
    void (*applyAntialiasing)(const ColorBuffer&, WorkImage&, PictureSize, WorkerPool&);
    void (*applyDepthOfField)(const ColorBuffer&, const DepthBuffer&, WorkImage&, PictureSize,
                              WorkerPool&);
    BlurImage (*applyBloom)(ColorBuffer&, WorkImage&, PictureSize, WorkerPool&);
};

// The stages on all cores.
extern const RenderRoute FastRoute;
// The literal forms on one thread.
extern const RenderRoute LiteralRoute;

// Renders the scene in the working directory into scene.output, hands it to
// the viewer and waits for one character on standard input. Returns the exit
// status: 0, or 1 when an input was missing or refused or the picture could
// not be saved.
int runLandscape(const Scene& scene = Scene{}, const RenderRoute& route = FastRoute);
