// What a scene needs of memory and what the run may take (memory.cpp), so
// that a scene too large for the machine is refused before it is built
// rather than ending in an allocation failure or a swap storm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/scene.h"

// About the most the run's buffers hold at once for the scene, its mesh of
// `polygons` and its surface images: the tracing's peak (the mesh and its
// cube levels when they are made, else the map's index; the colour and depth
// pictures) or the effects' (the pictures).
std::uint64_t sceneBytes(const Scene& scene, std::size_t polygons, bool meshMade);

// The least of the address space left under its limit, the control group's
// memory left under its limit and the machine's available memory; the
// largest number where none is known.
std::uint64_t usableMemory();

// The line that refuses a scene needing more than `usable`, naming its size
// and need; empty when it fits.
std::string memoryRefusal(const Scene& scene, std::size_t polygons, bool meshMade,
                          std::uint64_t usable);
