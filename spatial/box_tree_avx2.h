// The box tree's lane test for a packet of four lines in AVX2: two lines in
// the eight lanes of a 256-bit register, each in its own four lanes, which
// hold a node's four boxes. One IEEE operation per lane in laneHits' order
// with the same operands (box_tree.h), so the same bits. Called only where
// runsAvx2Kernels() (common/wide_kernels.h); elsewhere these do nothing.
#pragma once

struct BoxNode;

// Four lines laid out for the test: lines 2j and 2j + 1 in pair j (made by
// makeWidePacket). signs has bit k set where the direction's component k is
// negative, the same for all four lines, or is -1 where they differ.
struct WidePacket {
    alignas(32) float s[3][2][8];
    alignas(32) float r[3][2][8];
    int signs;
};

// laneHits for four lines at once, hits[i] and nearT[i] for line i, with
// nearT +inf where the line misses the lane, and nearest[lane] the least
// nearT of any line.
void wideLaneHits(const BoxNode& node, const WidePacket& rays, const float nearLimit[4],
                  float farLimit, float (*nearT)[4], int hits[4], float nearest[4]);
// The same hits with no near limit, bit 4 i + lane for line i, without the
// entries.
unsigned wideLanesMet(const BoxNode& node, const WidePacket& rays, float farLimit);
