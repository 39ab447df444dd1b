#pragma once
// Unit ievfw: the video-file declarations of the I/O component. What the
// component reads of video files goes through the platform's video-file
// library (platform/vfw.h); this unit keeps the extensions that count as
// video files.
#include <string>

// "mpg,mpeg,wmv,avi", set when the program starts.
extern std::string IEVideoFileExtensions;
