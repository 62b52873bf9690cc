// The pixels whose rays may meet a polygon that a shadow ray may rotate again,
// traced after all others, one by one in the literal order.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/fast/scene.h"
#include "trace/trace.h"

namespace fastroute {

// One such pixel, after all earlier ones: the polygons that may rotate are
// solved by the literal procedure on the stored mesh, every one whose box
// the line meets, as the literal walk does; the others as on all cores.
// scratch: room for the mesh's polygons, reused from pixel to pixel.
void tracePixelInOrder(const FastScene& scene, PolygonList& mesh, const TextureSet& textures,
                       int column, int row, std::vector<std::uint32_t>& scratch, ColorBuffer& color,
                       DepthBuffer& depth);

}  // namespace fastroute
