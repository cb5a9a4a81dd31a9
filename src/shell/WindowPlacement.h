#pragma once

// Where the main window opens: the size it asks for where the screen has room, else the room
// the screen has, never below its minimum. Plain sizes in pixels, so it is worked out (and
// tested) without a window.

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The window's frame (its client area of the returned size plus frameExtra, the frame's own
// width and height) when it first opens on a screen whose free area is available. In each
// direction the client keeps preferred where the frame fits, else takes what the area leaves,
// but never less than minimum. The frame is centred in the area; one larger than the area
// keeps its top-left corner (and so its title bar) on it.
struct FirstWindowPlacement {
    PixelRect frame;
    PixelSize client;
    bool operator==(const FirstWindowPlacement&) const = default;
};
FirstWindowPlacement placeFirstWindow(PixelSize preferred, PixelSize minimum, PixelSize frameExtra,
                                      PixelRect available);
