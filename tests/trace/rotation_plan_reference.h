// The rotation plan computed the first way, literally and on one thread: the
// reference for planRotations (trace/fast_trace.h).
#pragma once

#include "trace/fast_trace.h"

RotationPlan planRotationsReference(const PolygonList& settled);
