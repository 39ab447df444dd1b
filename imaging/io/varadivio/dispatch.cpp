// The public loads and saves: each picks the operation that does the work by
// the file name's extension, by a type the caller gives or by the content,
// or, for a format only the registry knows, runs the registry entry's own
// read or write procedure.
#include <memory>

#include "imaging/io/varadivio/file_types.h"
#include "imaging/io/varadivio/internal.h"
#include "imaging/proc/varadivproc.h"

namespace {

// The extension of a name in lower case, with its dot.
std::string extensionOf(const std::string& FileName) { return IEExtractFileExtW(FileName, true); }

namespace ft = ie::fileType;
using ie::detail::FileTypeRow;
using ie::detail::fileTypeRow;

// What a file's signature says it is, when it names a format that no reader
// takes; "" otherwise, also when the file cannot be read.
std::string contentNamed(const std::string& FileName) {
  try {
    TIEWideFileStream file(FileName, 0x20);
    return ie::detail::whyUnrecognised(file);
  } catch (...) {
    return {};
  }
}

// Built-in types that have a stream load of their own.
bool hasStreamLoad(TIOFileType type) {
  const FileTypeRow* row = fileTypeRow(type);
  return row && row->loadStream;
}

}  // namespace

// ---------------------------------------------------------------------------
// By type

bool TVaradIvIO::loadFileByType(const std::string& FileName, TIOFileType FileType) {
  const FileTypeRow* row = fileTypeRow(FileType);
  if (!row || !row->loadFile) return false;
  row->loadFile(*this, FileName);
  return true;
}

// Metafiles, video, PostScript and PDF are not read from streams.
bool TVaradIvIO::loadStreamByType(TStream& Stream, TIOFileType FileType) {
  const FileTypeRow* row = fileTypeRow(FileType);
  if (!row || !row->loadStream) return false;
  row->loadStream(*this, Stream);
  return true;
}

// The generic load of a file through the registry entry's read procedure.
// AsType lets an exception of the reader pass on (after the finish event);
// LoadFromFile counts it as a failed read.
void TVaradIvIO::genericLoadFile(const std::string& FileName, const TIEFileFormatInfo& Entry, bool AsType) {
  Params->FileName.clear();
  Params->FileType = 0;
  Params->ResetInfo();
  if (!Entry.ReadFunction) {
    ie::detail::failureSlot().record("%s files cannot be read", Entry.FullName.c_str());
    Aborting = true;
    DoFinishWork();
    return;
  }
  if (startsWorker()) {
    if (AsType)
      TIEIOThread::CreateFileInt(this, &TVaradIvIO::LoadFromFileAsType, FileName, Entry.FileType);
    else
      TIEIOThread::CreateFile(this, &TVaradIvIO::LoadFromFile, FileName);
    return;
  }
  std::unique_ptr<TIEWideFileStream> file = openForLoad(FileName);
  if (!file) return;
  ie::detail::finishWork(*this, [&] {
    Aborting = false;
    TIEProgressContext progress = progressContext();
    Params->FileName = FileName;
    Params->FileType = Entry.FileType;
    try {
      Entry.ReadFunction(*file, IEBitmap, *Params, progress, false);
    } catch (...) {
      Aborting = true;
      if (AsType) throw;
    }
    // Only a picture that was read has a resolution to equalise: after a failed read (by name or by type)
    // the bitmap is not resampled. A load by name gives the view a failed read's resolution neither;
    // a load by type gives it whatever the record holds.
    if (!Aborting && AutoAdjustDPI) AdjustDPI();
    if (!Aborting || AsType) SyncViewDPI();
    Update();
  });
}

// ---------------------------------------------------------------------------
// Loads

void TVaradIvIO::LoadFromFile(const std::string& FileName) {
  if (!IEBitmap) return;
  const ie::detail::FailureScope operation;
  if (FileName.empty()) {
    ie::detail::failureSlot().keep("no file name");
    Aborting = true;
    DoFinishWork();
    return;
  }
  if (IEGetURLTypeW(FileName) != 0) {
    LoadFromURL(FileName);
    return;
  }
  const std::string ext = extensionOf(FileName);
  // The types the component loads under a name the registry does not list
  // (a video, a Targa ".win") are its own, whatever the registry holds: a
  // Targa file it saved as ".win" loads back under that name.
  if (const FileTypeRow* row = ie::detail::rowLoadedAs(ext)) {
    row->loadFile(*this, FileName);
    return;
  }
  const TIEFileFormatInfo* entry = IEFileFormatGetInfoByExt(ext);
  if (!entry) {
    // A file that says what it is by its signature is named for it.
    if (const std::string why = contentNamed(FileName); !why.empty()) ie::detail::failureSlot().keep(why);
    ie::detail::failureSlot().record("no file type is known by the extension \"%s\"", ext.c_str());
    Aborting = true;
    DoFinishWork();
    return;
  }
  // The raw bitmap has a load of its own only by type: its layout is not in the file.
  if (entry->InternalFormat && entry->FileType != ft::RawBitmap && loadFileByType(FileName, entry->FileType)) return;
  genericLoadFile(FileName, *entry, false);
}

void TVaradIvIO::LoadFromFileAsType(const std::string& FileName, TIOFileType FileType) {
  const ie::detail::FailureScope operation;
  const TIEFileFormatInfo* entry = IEFileFormatGetInfo(FileType);
  if (!entry) {
    // A video has no registry entry, yet the content detection names it: read by content or given
    // by type, it is loaded as a video (its frame at the record's image index) rather than left
    // unread with nothing reported, whatever the file is called.
    if (const FileTypeRow* row = fileTypeRow(FileType);
        row && row->loadFile && row->registration == ie::detail::Registration::never)
      row->loadFile(*this, FileName);
    return;
  }
  if (entry->InternalFormat) {
    if (!loadFileByType(FileName, FileType)) LoadFromFile(FileName);
    return;
  }
  genericLoadFile(FileName, *entry, true);
}

void TVaradIvIO::LoadFromFileByContent(const std::string& FileName) {
  const ie::detail::FailureScope operation;
  const TIOFileType type = IEFindFileType(FileName, false);
  if (type != 0)
    LoadFromFileAsType(FileName, type);
  else
    LoadFromFile(FileName);
}

namespace {
// The generic load of a stream through the registry entry of an external format.
void genericLoadStream(TVaradIvIO& io, TStream& Stream, const TIEFileFormatInfo& Entry) {
  io.Params->ResetInfo();
  io.Params->FileName.clear();
  io.Params->FileType = 0;
  if (!Entry.ReadFunction) {
    ie::detail::failureSlot().record("%s files cannot be read", Entry.FullName.c_str());
    io.Aborting = true;
    io.DoFinishWork();
    return;
  }
  io.Aborting = false;
  if (!io.CheckBitmap(0)) {
    io.DoFinishWork();
    return;
  }
  ie::detail::finishWork(io, [&] {
    TIEProgressContext progress;
    progress.Progress = io.ProgressHook;
    progress.Sender = &io;
    progress.AbortFlag = &io.Aborting;
    io.Params->FileType = Entry.FileType;
    Entry.ReadFunction(Stream, io.IEBitmap, *io.Params, progress, false);
    if (io.AutoAdjustDPI) io.AdjustDPI();
    io.SyncViewDPI();
    io.Update();
  });
}
}  // namespace

void TVaradIvIO::LoadFromStream(TStream& Stream) {
  const ie::detail::FailureScope operation;
  const int64_t start = Stream.Position();
  const TIOFileType type = IEFindStreamType(Stream);
  const TIEFileFormatInfo* entry = IEFileFormatGetInfo(type);
  if (!entry) return;
  Stream.SetPosition(start);
  if (entry->InternalFormat) {
    loadStreamByType(Stream, type);
    return;
  }
  if (startsWorker()) {
    TIEIOThread::CreateStream(this, &TVaradIvIO::LoadFromStream, Stream);
    return;
  }
  genericLoadStream(*this, Stream, *entry);
}

void TVaradIvIO::LoadFromStreamAsType(TStream& Stream, TIOFileType FileType) {
  const ie::detail::FailureScope operation;
  if (FileType == 0) {
    LoadFromStream(Stream);
    return;
  }
  const TIEFileFormatInfo* entry = IEFileFormatGetInfo(FileType);
  if (!entry) return;
  if (entry->InternalFormat) {
    loadStreamByType(Stream, FileType);
    return;
  }
  if (startsWorker()) {
    TIEIOThread::CreateStreamInt(this, &TVaradIvIO::LoadFromStreamAsType, Stream, FileType);
    return;
  }
  genericLoadStream(*this, Stream, *entry);
}

void TVaradIvIO::LoadFromBuffer(const void* Buffer, int32_t BufferSize, TIOFileType FileType) {
  TIEMemStream stream(Buffer, Buffer && BufferSize > 0 ? BufferSize : 0);
  // The stream over the caller's buffer ends with this call: no worker may read it later.
  ie::detail::SynchronousScope synchronous(this);
  if (FileType != 0)
    LoadFromStreamAsType(stream, FileType);
  else
    LoadFromStream(stream);
}

void TVaradIvIO::LoadFromURL(const std::string& URL) {
  if (startsWorker()) {
    TIEIOThread::CreateUnicode(this, &TVaradIvIO::LoadFromURL, URL);
    return;
  }
  const ie::detail::FailureScope operation;
  TMemoryStream downloaded;
  std::string fileExt;
  Aborting = false;  // the download stops when it is set
  if (!IEDownloadURL(URL, downloaded, ProxyAddress, ProxyUser, ProxyPassword, ProgressHook, this, &Aborting,
                     fileExt)) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  downloaded.SetPosition(0);
  // Bytes that no load can take are a failed load, not a silent nothing.
  const TIOFileType type = IEFindStreamType(downloaded);
  const TIEFileFormatInfo* entry = IEFileFormatGetInfo(type);
  if (!entry || (entry->InternalFormat && !hasStreamLoad(type))) {
    ie::detail::failureSlot().keep(ie::detail::whyUnrecognised(downloaded));
    ie::detail::failureSlot().keep("the downloaded bytes are of no type that can be loaded");
    Aborting = true;
    DoFinishWork();
    return;
  }
  ie::detail::SynchronousScope synchronous(this);
  LoadFromStream(downloaded);
}

// ---------------------------------------------------------------------------
// Saves

namespace {
// An entry whose write procedure does the work: external formats only, as
// the built-in entries hold a placeholder that writes nothing.
bool writableEntry(const TIEFileFormatInfo* entry) {
  return entry && entry->WriteFunction && !entry->InternalFormat;
}
}  // namespace

void TVaradIvIO::SaveToFile(const std::string& FileName) {
  if (FileName.empty()) return;
  const ie::detail::FailureScope operation;
  const std::string ext = extensionOf(FileName);
  if (const FileTypeRow* row = ie::detail::rowSavedAs(ext)) {
    (this->*row->saveFile)(FileName);
    return;
  }
  const TIEFileFormatInfo* entry = IEFileFormatGetInfoByExt(ext);
  if (!writableEntry(entry)) {
    refuse("no file type is saved by the extension \"" + ext + "\"");
    return;
  }
  if (startsWorker()) {
    TIEIOThread::CreateFile(this, &TVaradIvIO::SaveToFile, FileName);
    return;
  }
  const TIEFileFormatWriteProc write = entry->WriteFunction;
  saveFile(FileName, entry->FileType, 0, [this, write](TStream& s, TIEProgressContext& p) {
    write(s, IEBitmap, *Params, p);
  });
}

void TVaradIvIO::SaveToStream(TStream& Stream, TIOFileType FileType) {
  const ie::detail::FailureScope operation;
  if (const FileTypeRow* row = fileTypeRow(FileType); row && row->saveStream) {
    (this->*row->saveStream)(Stream);
    return;
  }
  const TIEFileFormatInfo* entry = IEFileFormatGetInfo(FileType);
  if (!writableEntry(entry)) {
    refuse("file type " + std::to_string(FileType) + " cannot be saved");
    return;
  }
  if (startsWorker()) {
    TIEIOThread::CreateStreamInt(this, &TVaradIvIO::SaveToStream, Stream, FileType);
    return;
  }
  const TIEFileFormatWriteProc write = entry->WriteFunction;
  const TIOFileType type = entry->FileType;
  saveStream(Stream, 0, nullptr, [this, write, type](TStream& s, TIEProgressContext& p) {
    Params->FileType = type;
    write(s, IEBitmap, *Params, p);
  });
}
