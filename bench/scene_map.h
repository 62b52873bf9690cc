// The height map of the scene in the working directory as the renderer
// meshes it, for the peers that trace the same ground: malli.png, else the
// classic malli.bmp, read and blurred as the renderer does, as a fine map
// (the classic one through fineMapOfClassic, bench/indexed_mesh.h). Files it
// refuses print the renderer's lines and give nothing.
#pragma once

#include <optional>

#include "common/parallel.h"
#include "common/scene.h"
#include "terrain/fine_map.h"

std::optional<FineHeightMap> blurredSceneMap(const Scene& scene, WorkerPool& pool);
