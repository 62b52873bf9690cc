// The colour of a hit pixel (shading.cpp): rock or snow, the parallax shift,
// the normal-map texel and the ambient, sun and specular terms.
#pragma once

#include "common/common.h"
#include "terrain/terrain.h"
#include "trace/rays.h"
#include "trace/textures.h"

// Where a hit pixel's colour and depth go and what lights it: the eye the
// depth is measured from, the direction towards the sun and the picture's
// width (the classic scene's by default).
struct ShadingView {
    Vec3 eye = EyePoint;
    Vec3 sun = LightDirection;
    int width = ImageWidth;
};

// Writes the pixel's three floats from the hit, its polygon and the surfaces.
void shadeHit(const SurfaceHit& hit, const PolygonList& mesh, const TextureSet& textures,
              ColorBuffer& color, const ShadingView& view = {});
// g^10 for the specular term: std::pow(double(g), 10.0) rounded to float.
float tenthPower(float g);
// Depth, view direction and shading of a pixel whose primary ray hit.
void writeSurface(const NearestHit& nearest, bool inShadow, int column, int row,
                  const PolygonList& mesh, const TextureSet& textures, ColorBuffer& color,
                  DepthBuffer& depth, const ShadingView& view = {});
// The same with the hit's polygon given.
void writeSurface(const NearestHit& nearest, bool inShadow, int column, int row,
                  const Polygon& polygon, const TextureSet& textures, ColorBuffer& color,
                  DepthBuffer& depth, const ShadingView& view = {});
// The same for pixels (column, row + i) at once, each i with a hit; without a
// view, in the classic one (its eye, sun and width known when compiling).
void writeSurfaces(const NearestHit* const (&hits)[4], const bool (&inShadow)[4], int column,
                   int row, const PolygonList& mesh, const TextureSet& textures, ColorBuffer& color,
                   DepthBuffer& depth, const ShadingView& view);
void writeSurfaces(const NearestHit* const (&hits)[4], const bool (&inShadow)[4], int column,
                   int row, const PolygonList& mesh, const TextureSet& textures, ColorBuffer& color,
                   DepthBuffer& depth);
