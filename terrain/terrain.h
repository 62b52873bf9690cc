// The terrain module: the Polygon record (terrain/polygon.h), the classic
// height map's preparation (terrain/heightmap.h), the fine height map
// (terrain/fine_map.h) with the blur both share (terrain/blur.h), and the
// mesh built from either (terrain/mesh.h).
#pragma once

#include "terrain/fine_map.h"
#include "terrain/heightmap.h"
#include "terrain/mesh.h"
#include "terrain/polygon.h"
