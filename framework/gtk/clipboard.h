#pragma once

// The system clipboard of the GTK backend.

#include "framework/result.h"

#include <string_view>

namespace vellora::framework::gtk {

// Main thread. Takes the display's clipboard and offers a picture of `width` × `height` 8-bit RGBA pixels
// (rows of width × 4 bytes, no padding) under every image type the display's pixbuf savers can write,
// "image/png" (alpha kept) and "image/bmp" among them. The picture stays offered while this process owns
// the clipboard; a clipboard manager may keep it after the process ends. Fails with the reason when there
// is no display or the clipboard could not be taken.
Result<void> set_clipboard_image(int width, int height, std::string_view rgba);

}
