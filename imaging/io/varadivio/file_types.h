#pragma once
// The built-in file types as one table: a row per type with everything the
// registry, the content detection, the load and save dispatch and the reading
// of parameters know of it. Each of those derives what it needs from here.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "imaging/io/filetypes.h"
#include "imaging/io/varadivio.h"

namespace ie::detail {

// All N bytes from the stream's position, or false (a short stream matches
// nothing, and neither does one that raises).
template <size_t N>
bool readPrefix(TStream& stream, std::array<uint8_t, N>& head) noexcept {
  try {
    return stream.Read(head.data(), int64_t(N)) == int64_t(N);
  } catch (...) {
    return false;
  }
}

// A content test: true when the stream (of Size bytes) at its position holds
// the type. It may move the stream; the detection puts it back.
using ContentProbe = bool (*)(TStream& Stream, int64_t Size) noexcept;
using FileLoad = void (*)(TVaradIvIO& Io, const std::string& FileName);
using StreamLoad = void (*)(TVaradIvIO& Io, TStream& Stream);
using FileSave = void (TVaradIvIO::*)(const std::string& FileName);
using StreamSave = void (TVaradIvIO::*)(TStream& Stream);
// The reader of the type with ParamsOnly set, into the component's record.
using ParamsRead = void (*)(TVaradIvIO& Io, TStream& Stream, TIEProgressContext& Progress);

enum class Registration : uint8_t {
  always,
  withSystemCodec,  // only where the system's imaging component exists (IEWICAvailable)
  never,            // known to the component, absent from the registry
};

struct FileTypeRow {
  TIOFileType type;
  const char* fullName;
  // How the type's reader begins the reasons it gives for a failure ("JPEG"
  // in "JPEG: ..."), or null when it has no reader of its own.
  const char* readerName;
  // Registered extensions: upper case, no dots, ";" between them. The
  // component saves a type under each of its extensions when it saves it at all.
  const char* extensions;
  // Extensions the type is saved and loaded under but that the registry
  // does not list.
  const char* unlistedExtensions;
  TIODialogPages dialogPage;
  Registration registration;
  // What the registry says of the type: it can be read, it can be written.
  bool readable;
  bool writable;
  ContentProbe probe;      // or null
  FileLoad loadFile;       // or null: loaded only through the registry entry
  StreamLoad loadStream;   // or null: not read from streams
  FileSave saveFile;       // or null: not saved by the component
  StreamSave saveStream;
  ParamsRead readParams;   // or null: the registry entry's read procedure
};

// Every built-in type, in registration order: the first entry of a number or
// an extension wins each lookup.
std::span<const FileTypeRow> fileTypeRows();
// The row of a type, or null.
const FileTypeRow* fileTypeRow(TIOFileType Type);
// The row of a type the component loads under Ext without the registry
// listing it (a video, a Targa ".win"), or null.
const FileTypeRow* rowLoadedAs(const std::string& Ext);
// The row whose type the component saves under Ext (lower or upper case,
// with or without its dot), or null.
const FileTypeRow* rowSavedAs(const std::string& Ext);
// The extension Index of a ";"-separated list ("" past its end; an empty
// extension ends the list).
std::string extensionAt(const std::string& List, int32_t Index);

// The order in which the detection asks the rows' probes, with the stream
// headers that the component writes before saved data.
struct DetectionStep {
  TIOFileType type;
  ContentProbe test;  // null: the row's own probe
};
std::span<const DetectionStep> detectionOrder();

// For a stream that no probe recognises: what it is and why it is not read
// ("TIFF: BigTIFF files are not read"), when it starts as a file of a known
// kind does; empty otherwise. Keeps the stream position; never raises.
std::string whyUnrecognised(TStream& Stream) noexcept;
// The same from the signatures of formats that no reader here takes alone
// ("WebP files are not read"): a file that says what it is is never read as
// something else. Keeps the stream position; never raises.
std::string unreadFormat(TStream& Stream) noexcept;

// True, with the reason kept as the running operation's, when Stream (at its
// position) is not of Type by Type's own test but its signature names a
// format that no reader takes: the reader of Type is then not run on it.
// Never for a type without a test of its own (a raw bitmap, WBMP).
bool refusedAsUnread(TStream& Stream, TIOFileType Type);

// After a failed read of Type: when the reason is the type's own reader's,
// the reasons that other readers recorded after it are dropped (they come
// from steps the reader only tried, such as an EXIF block it parsed after
// the pixels failed), so that the failure reads as the file's own format.
void keepOwnReasons(TIOFileType Type);

}  // namespace ie::detail
