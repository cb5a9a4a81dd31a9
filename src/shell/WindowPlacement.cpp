/*
 * Fits the main window into the free screen area one direction at a time. fitSpan picks the client
 * length and the frame's start along one axis. placeFirstWindow runs it for width and height, then
 * joins the two spans into the frame rectangle and the client size.
 */
#include "shell/WindowPlacement.h"

#include <algorithm>

namespace {

// One direction: the client length, and the frame's start in the area.
struct Span {
    int client;
    int start;
};

Span fitSpan(int preferred, int minimum, int extra, int areaStart, int areaLength) {
    const int room = areaLength - extra;
    // For example, preferred 1200, minimum 800, extra 20 and an area 1000 long leave room 980, so
    // client is 980, frame 1000 and start areaStart + 0.
    const int client = preferred <= room ? preferred : std::max(minimum, room);
    const int frame = client + extra;
    // When the minimum makes the frame longer than the area, the halved difference is negative and
    // clamps to 0, so the frame starts at areaStart.
    const int start = areaStart + std::max(0, (areaLength - frame) / 2);
    return {client, start};
}

} // namespace

FirstWindowPlacement placeFirstWindow(PixelSize preferred, PixelSize minimum, PixelSize frameExtra,
                                      PixelRect available) {
    const Span across =
        fitSpan(preferred.width, minimum.width, frameExtra.width, available.x, available.width);
    const Span down = fitSpan(preferred.height, minimum.height, frameExtra.height, available.y,
                              available.height);
    FirstWindowPlacement placement;
    placement.client = {across.client, down.client};
    placement.frame = {across.start, down.start, across.client + frameExtra.width,
                       down.client + frameExtra.height};
    return placement;
}
