// The English row: the key of every word.
#include "imaging/core/iewords/internal.h"

using ie::detail::WordRow;

namespace {
// Supplies the 146 English texts that the other languages fall back on. IEGetWord returns the
// entry from this row when the chosen language has an empty text at that index, so a word emptied
// here would show as nothing in those languages too. A word is known by its position alone:
// "Value" stands at both 11 and 103 as two separate words. Inserting a text in the middle would
// shift the later ones away from the numbers the other rows use, such as 37 "Parameters Preview"
// or 120 "Apply".
constexpr WordRow kEnglish = std::to_array<const char*>({
    /*   0 */ "Preview", "Original", "Result", "OK", "Cancel", "Lock preview", "Copy Result to Original", "Contrast",
              "Brightness", "Hue",
    /*  10 */ "Saturation", "Value", "Base color", "New color", "Luminosity", "Red", "Green", "Blue", "Filter values",
              "Presets",
    /*  20 */ "Divisor", "Load", "Save", "Equalization", "Threshold", "Equalize", "Histogram", "Gray", "Light",
              "Left",
    /*  30 */ "Top", "Width", "Height", "Color", "Original image quantity", "Lens", "Refraction",
              "Parameters Preview", "Quality", "DCT method",
    /*  40 */ "Smoothing factor", "Gray scale", "Optimal Huffman", "Original size", "Compressed size", "Advanced",
              "Progressive", "Compression", "Image index", "Photometric",
    /*  50 */ "Scanned document info", "Name", "Description", "Page name", "Page number", "of",
              "Horiz. Position (inch)", "Vert. Position (inch)", "Colors", "Transparent",
    /*  60 */ "Transparent color", "Interlaced", "Background", "Horiz. Position", "Vert. Position", "Delay time",
              "Filter", "Wave", "Amplitude", "Wave length",
    /*  70 */ "Phase", "Reflective", "User filter", "Morphing filters", "Window size", "Maximum", "Minimum",
              "Opening", "Closing", "Rotate",
    /*  80 */ "Flip", "Horizontal", "Vertical", "Frequency domain image", "Select the region to clean", "Clear",
              "Reset", "Animate", "Load filter", "Save filter",
    /*  90 */ "Bump map", "Print", "Margins", "inches", "Right", "Bottom", "Position", "Size", "Normal",
              "Fit to page",
    /* 100 */ "Stretch to page", "Specified size", "Gamma correction", "Value", "Print Setup", "Left Margin",
              "Top Margin", "Right Margin", "Bottom Margin", "Location/size",
    /* 110 */ "Top Left", "Top Center", "Top Right", "Center Left", "Center", "Center Right", "Bottom Left",
              "Bottom Center", "Bottom Right", "Close",
    /* 120 */ "Apply", "Measure Units", "Units", "Rate", "All graphics", "Video for Windows", "File", "Mem",
              "Automatically updates your preview with the changes you have selected", "Print All",
    /* 130 */ "Print Selected", "Common Graphic Files", "All Files", "HSV", "HSL", "RGB", "FFT", "Sharpen",
              "Channels", "pixel",
    /* 140 */ "frames", "bit", "byte", "dpi", "KB", "Fit"
});
}  // namespace

// Writes through wordRows() and not IEWordTable, because the first look-up runs this loader while
// its own static is still being initialised, and a look-up from here would re-enter it. No entry
// is nullptr, so a reload also replaces each English text set through IESetWord.
void IEWordsLoadEnglish() { ie::detail::loadWords(msEnglish, kEnglish); }
