// The fast effects against their literal per-pixel versions: the same bits on
// random pictures, for any number of workers.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "post/fast/antialias.h"
#include "post/fast/bloom.h"
#include "post/fast/depth_of_field.h"
#include "post/post.h"
#include "tests/post/pictures.h"

namespace {

const unsigned Seeds[] = {1, 2, 3};
// A single worker checks the fast algorithm by itself. The larger counts add the splitting of the
// picture among workers, which must not change a bit.
const int WorkerCounts[] = {1, 2, 3, 7, 15};

// The literal version takes no pool, so its result is worked out once per seed and serves as the
// reference for every worker count.
TEST(Equivalence, AntialiasingMatchesLiteral) {
    for (const unsigned seed : Seeds) {
        const ColorBuffer in = randomPicture(seed);
        WorkImage expected(in.size());
        applyAntialiasing(in, expected, ClassicPicture);
        for (const int workers : WorkerCounts) {
            WorkerPool pool(workers);
            // The output starts at -1, so a pixel that no worker writes keeps that value and is
            // compared as such. The -1 expected from firstDifference is something else: it means
            // that no element differs.
            WorkImage out(in.size(), -1.0f);
            fastroute::applyAntialiasingFast(in, out, ClassicPicture, pool);
            EXPECT_EQ(firstDifference(out, expected), -1)
                << "seed " << seed << ", workers " << workers;
        }
    }
}

TEST(Equivalence, DepthOfFieldMatchesLiteral) {
    for (const unsigned seed : Seeds) {
        const ColorBuffer in = randomPicture(seed);
        // Depths get seeds of their own, 101 to 103, apart from the seeds 1 to 3 of the pictures.
        const DepthBuffer depth = randomDepths(seed + 100);
        WorkImage expected(in.size());
        applyDepthOfField(in, depth, expected, ClassicPicture);
        for (const int workers : WorkerCounts) {
            WorkerPool pool(workers);
            WorkImage out(in.size(), -1.0f);
            fastroute::applyDepthOfFieldFast(in, depth, out, ClassicPicture, pool);
            EXPECT_EQ(firstDifference(out, expected), -1)
                << "seed " << seed << ", workers " << workers;
        }
    }
}

// Large near and far regions, so that whole windows are skipped or taken.
TEST(Equivalence, DepthOfFieldMatchesLiteralOnRegions) {
    const ColorBuffer in = randomPicture(7);
    DepthBuffer depth = randomDepths(8);
    for (int y = 0; y < ImageHeight; ++y)
        for (int x = 0; x < ImageWidth; ++x) {
            // Divides the picture into blocks of 37 x 23 pixels whose kind shifts by one from
            // block to block in both directions. The block at (0, 0) is near, the one at (37, 0)
            // sky, and the one at (74, 0) keeps its random depths. The window is 15 + 1 + 15 = 31
            // pixels wide, so along a row it can lie wholly inside one block, and elsewhere it
            // crosses from one kind to another.
            const int band = (x / 37 + y / 23) % 3;
            if (band == 0) depth[at(x, y)] = 100.0f;
            if (band == 1) depth[at(x, y)] = SkyDepth;
        }
    WorkImage expected(in.size());
    applyDepthOfField(in, depth, expected, ClassicPicture);
    for (const int workers : WorkerCounts) {
        WorkerPool pool(workers);
        WorkImage out(in.size(), -1.0f);
        fastroute::applyDepthOfFieldFast(in, depth, out, ClassicPicture, pool);
        EXPECT_EQ(firstDifference(out, expected), -1) << "workers " << workers;
    }
}

TEST(Equivalence, BloomMatchesLiteral) {
    for (const unsigned seed : Seeds) {
        ColorBuffer expectedColor = randomPicture(seed);
        // This copy has to be taken before applyBloom runs, because that call overwrites
        // expectedColor with the result.
        const ColorBuffer input = expectedColor;
        WorkImage expectedWork(input.size());
        const BlurImage expectedBlur = applyBloom(expectedColor, expectedWork, ClassicPicture);
        for (const int workers : WorkerCounts) {
            WorkerPool pool(workers);
            // Every run starts from a new copy of the input. Reusing the buffer would apply the
            // bloom to a picture that already has it.
            ColorBuffer color = input;
            WorkImage work(input.size(), -1.0f);
            const BlurImage blur = fastroute::applyBloomFast(color, work, ClassicPicture, pool);
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", workers " << workers);
            EXPECT_EQ(firstDifference(color, expectedColor), -1);
            // The contents of the work image after the call are part of the comparison, so a
            // faster method must also leave the same values there.
            EXPECT_EQ(firstDifference(work, expectedWork), -1);
            EXPECT_EQ(firstDifference(blur, expectedBlur), -1);
        }
    }
}

}  // namespace

// --- At any picture size ------------------------------------------------------

namespace {

// Gives text such as "600 x 400" for the failure messages.
std::string sizeName(PictureSize size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// One pool for each number of workers, kept for all the sizes.
std::vector<std::unique_ptr<WorkerPool>>& pools() {
    // The lambda runs on the first call only, and later calls return the same vector, in the order
    // of WorkerCounts. The pools then live until the program ends.
    static std::vector<std::unique_ptr<WorkerPool>> made = [] {
        std::vector<std::unique_ptr<WorkerPool>> p;
        for (const int workers : WorkerCounts) p.push_back(std::make_unique<WorkerPool>(workers));
        return p;
    }();
    return made;
}

// Random depths with bands of near and of sky pixels wider than the windows
// at small sizes and narrower at large ones.
DepthBuffer bandedDepths(unsigned seed, PictureSize size) {
    DepthBuffer depth = randomDepths(seed, size);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            // The same blocks as in DepthOfFieldMatchesLiteralOnRegions, with the third kind left
            // at its random depths. The blocks keep their size in pixels while the window scales:
            // its reach is 1 at 16 x 16 and 30 at 1200 x 800, where a window of 61 pixels is wider
            // than a block.
            const int band = (x / 37 + y / 23) % 3;
            if (band == 0) depth[at(size, x, y)] = 100.0f;
            if (band == 1) depth[at(size, x, y)] = SkyDepth;
        }
    return depth;
}

TEST(EquivalenceAtAnySize, Antialiasing) {
    // Copies the shared sizes so that one large picture can be added for this effect alone. The
    // depth of field and bloom tests below use TestSizes as it is.
    std::vector<PictureSize> sizes(std::begin(TestSizes), std::end(TestSizes));
    sizes.push_back({3000, 2000});
    for (const PictureSize size : sizes) {
        const ColorBuffer in = randomPicture(11, size);
        WorkImage expected(in.size());
        applyAntialiasing(in, expected, size);
        // Taken by reference because a unique_ptr cannot be copied. Each pool goes on to the next
        // size, so anything it carried over from an earlier picture could show up as a difference.
        for (auto& pool : pools()) {
            WorkImage out(in.size(), -1.0f);
            fastroute::applyAntialiasingFast(in, out, size, *pool);
            EXPECT_EQ(firstDifference(out, expected), -1)
                << sizeName(size) << ", workers " << pool->size();
        }
    }
}

TEST(EquivalenceAtAnySize, DepthOfField) {
    for (const PictureSize size : TestSizes) {
        const ColorBuffer in = randomPicture(12, size);
        // Purely random depths mix near and far from pixel to pixel, while the banded ones add
        // connected regions. Each of the two gets its own literal result.
        for (const DepthBuffer& depth : {randomDepths(13, size), bandedDepths(14, size)}) {
            WorkImage expected(in.size());
            applyDepthOfField(in, depth, expected, size);
            for (auto& pool : pools()) {
                WorkImage out(in.size(), -1.0f);
                fastroute::applyDepthOfFieldFast(in, depth, out, size, *pool);
                EXPECT_EQ(firstDifference(out, expected), -1)
                    << sizeName(size) << ", workers " << pool->size();
            }
        }
    }
}

TEST(EquivalenceAtAnySize, Bloom) {
    for (const PictureSize size : TestSizes) {
        // The input stays const, and both the literal and the fast version work on copies of it,
        // since bloom writes its result over the colours.
        const ColorBuffer input = randomPicture(15, size);
        ColorBuffer expectedColor = input;
        WorkImage expectedWork(input.size());
        const BlurImage expectedBlur = applyBloom(expectedColor, expectedWork, size);
        for (auto& pool : pools()) {
            ColorBuffer color = input;
            WorkImage work(input.size(), -1.0f);
            const BlurImage blur = fastroute::applyBloomFast(color, work, size, *pool);
            // The trace names the size and the worker count for all three comparisons, so they
            // need no messages of their own.
            SCOPED_TRACE(testing::Message() << sizeName(size) << ", workers " << pool->size());
            EXPECT_EQ(firstDifference(color, expectedColor), -1);
            EXPECT_EQ(firstDifference(work, expectedWork), -1);
            EXPECT_EQ(firstDifference(blur, expectedBlur), -1);
        }
    }
}

}  // namespace
