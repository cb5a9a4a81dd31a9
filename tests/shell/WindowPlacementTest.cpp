// Where the main window first opens, from the screen's free area alone.
#include "shell/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

constexpr PixelSize kPreferred{1480, 939}; // 920 of content below a 19-pixel menu bar
// Minimum content of 1100x600 plus the same 19-pixel menu bar.
constexpr PixelSize kMinimum{1100, 619};

struct PlacementCase {
    const char* name;
    PixelSize frameExtra;
    PixelRect available;
    FirstWindowPlacement expected;
};

} // namespace

TEST(WindowPlacement, KeepsItsSizeWhereItFitsElseTakesTheScreensArea) {
    // Centred frames split the spare space evenly: (1920-1480)/2 = 220 and (1080-939)/2 = 70.5,
    // taken as 70. With a frame of 8 by 30, the client is the area less that frame: 1366-8 = 1358
    // by 736-30 = 706. An area smaller than the minimum still gets the minimum size, placed at the
    // area's origin.
    const PlacementCase cases[] = {
        {"large screen: own size, centred", {0, 0}, {0, 0, 1920, 1080},
         {{220, 70, 1480, 939}, {1480, 939}}},
        {"exactly its size", {0, 0}, {0, 0, 1480, 939}, {{0, 0, 1480, 939}, {1480, 939}}},
        {"1366 x 768: the whole area", {0, 0}, {0, 0, 1366, 768},
         {{0, 0, 1366, 768}, {1366, 768}}},
        {"a panel and a frame: the area less the frame", {8, 30}, {0, 32, 1366, 736},
         {{0, 32, 1366, 736}, {1358, 706}}},
        {"only the height is short: own width, centred", {0, 0}, {0, 0, 1920, 800},
         {{220, 0, 1480, 800}, {1480, 800}}},
        {"second screen to the right", {0, 0}, {1920, 0, 1366, 768},
         {{1920, 0, 1366, 768}, {1366, 768}}},
        {"smaller than the minimum: the minimum, top-left on the area", {0, 0},
         {100, 50, 1024, 576}, {{100, 50, 1100, 619}, {1100, 619}}},
    };
    for (const PlacementCase& c : cases) {
        // Labels any failure with the case's name, since all cases run in one test.
        SCOPED_TRACE(c.name);
        const FirstWindowPlacement got = placeFirstWindow(kPreferred, kMinimum, c.frameExtra,
                                                          c.available);
        EXPECT_EQ(got.frame.x, c.expected.frame.x);
        EXPECT_EQ(got.frame.y, c.expected.frame.y);
        EXPECT_EQ(got.frame.width, c.expected.frame.width);
        EXPECT_EQ(got.frame.height, c.expected.frame.height);
        EXPECT_EQ(got.client, c.expected.client);
    }
}
