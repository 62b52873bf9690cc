// Ray tracing, the literal route: the line/triangle solve, primary and shadow
// rays and the tracing stage on one thread, the surface images and the
// shading of a hit, one header each. The all-cores route is trace/fast/.
#pragma once

#include "trace/intersect.h"
#include "trace/rays.h"
#include "trace/shading.h"
#include "trace/textures.h"
