// The public loads and saves: each picks the operation that does the work by
// the file name's extension, by a type the caller gives or by the content,
// or, for a format only the registry knows, runs the registry entry's own
// read or write procedure.
#include <memory>

#include "imaging/io/varadivio/internal.h"
#include "imaging/proc/varadivproc.h"

namespace {

// The extension of a name in lower case, with its dot.
std::string extensionOf(const std::string& FileName) { return IEExtractFileExtW(FileName, true); }

// Built-in types that have a stream load of their own.
bool hasStreamLoad(TIOFileType type) {
  switch (type) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 11: case 12: case 13: case 14: case 16:
    case 19: case 20: case 21: case 24: case 25: case 26: case 27: case 28: case 29:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// By type

bool TVaradIvIO::loadFileByType(const std::string& FileName, TIOFileType FileType) {
  switch (FileType) {
    case 1: LoadFromFileTIFF(FileName); return true;
    case 2: LoadFromFileGIF(FileName); return true;
    case 3: LoadFromFileJPEG(FileName); return true;
    case 4: LoadFromFilePCX(FileName); return true;
    case 5: LoadFromFileBMP(FileName); return true;
    case 6: LoadFromFileICO(FileName); return true;
    case 7: LoadFromFileCUR(FileName); return true;
    case 8: LoadFromFilePNG(FileName); return true;
    case 9:
    case 10: ImportMetafile(FileName, -1, -1, true); return true;
    case 11: LoadFromFileTGA(FileName); return true;
    case 12: LoadFromFilePXM(FileName); return true;
    case 13: LoadFromFileJP2(FileName); return true;
    case 14: LoadFromFileJ2K(FileName); return true;
    case 16: LoadFromFileWBMP(FileName); return true;
    case 19: LoadFromFileDCX(FileName); return true;
    case 20: LoadFromFileRAW(FileName); return true;
    case 24: LoadFromFilePSD(FileName); return true;
    case 25:
    case 26:
    case 27: LoadFromFileVector(FileName, FileType); return true;
    case 28: LoadFromFileDICOM(FileName); return true;
    case 29: LoadFromFileHDP(FileName); return true;
    default: return false;
  }
}

bool TVaradIvIO::loadStreamByType(TStream& Stream, TIOFileType FileType) {
  switch (FileType) {
    case 1: LoadFromStreamTIFF(Stream); return true;
    case 2: LoadFromStreamGIF(Stream); return true;
    case 3: LoadFromStreamJPEG(Stream); return true;
    case 4: LoadFromStreamPCX(Stream); return true;
    case 5: LoadFromStreamBMP(Stream); return true;
    case 6: LoadFromStreamICO(Stream); return true;
    case 7: LoadFromStreamCUR(Stream); return true;
    case 8: LoadFromStreamPNG(Stream); return true;
    case 11: LoadFromStreamTGA(Stream); return true;
    case 12: LoadFromStreamPXM(Stream); return true;
    case 13: LoadFromStreamJP2(Stream); return true;
    case 14: LoadFromStreamJ2K(Stream); return true;
    case 16: LoadFromStreamWBMP(Stream); return true;
    case 19: LoadFromStreamDCX(Stream); return true;
    case 20: LoadFromStreamRAW(Stream); return true;
    case 21: LoadFromStreamRawBitmap(Stream); return true;
    case 24: LoadFromStreamPSD(Stream); return true;
    case 25:
    case 26:
    case 27: LoadFromStreamVector(Stream, FileType); return true;
    case 28: LoadFromStreamDICOM(Stream); return true;
    case 29: LoadFromStreamHDP(Stream); return true;
    default: return false;  // metafiles, video, PostScript and PDF are not read from streams
  }
}

// The generic load of a file through the registry entry's read procedure.
// AsType lets an exception of the reader pass on (after the finish event);
// LoadFromFile counts it as a failed read.
void TVaradIvIO::genericLoadFile(const std::string& FileName, const TIEFileFormatInfo& Entry, bool AsType) {
  Params->FileName.clear();
  Params->FileType = 0;
  Params->ResetInfo();
  if (!Entry.ReadFunction) {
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
    if (!Aborting && AutoAdjustDPI) AdjustDPI();
    SyncViewDPI();
    Update();
  });
}

// ---------------------------------------------------------------------------
// Loads

void TVaradIvIO::LoadFromFile(const std::string& FileName) {
  if (!IEBitmap) return;
  if (FileName.empty()) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  if (IEGetURLTypeW(FileName) != 0) {
    LoadFromURL(FileName);
    return;
  }
  const std::string ext = extensionOf(FileName);
  if (ext == ".avi") {
    OpenAVIFile(FileName);
    if (Aborting) {
      DoFinishWork();  // the open fires none; a failed load still finishes
    } else {
      LoadFromAVIFrame(Params->ImageIndex);
      CloseAVIFile();
    }
    Params->FileName = FileName;
    Params->FileType = 15;
    return;
  }
  const TIEFileFormatInfo* entry = IEFileFormatGetInfoByExt(ext);
  if (!entry) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  // The raw bitmap has a load of its own only by type: its layout is not in the file.
  if (entry->InternalFormat && entry->FileType != 21 && loadFileByType(FileName, entry->FileType)) return;
  genericLoadFile(FileName, *entry, false);
}

void TVaradIvIO::LoadFromFileAsType(const std::string& FileName, TIOFileType FileType) {
  const TIEFileFormatInfo* entry = IEFileFormatGetInfo(FileType);
  if (!entry) return;
  if (entry->InternalFormat) {
    if (FileType == 21)
      LoadFromFileRawBitmap(FileName);
    else if (!loadFileByType(FileName, FileType))
      LoadFromFile(FileName);
    return;
  }
  genericLoadFile(FileName, *entry, true);
}

void TVaradIvIO::LoadFromFileByContent(const std::string& FileName) {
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
using FileSave = void (TVaradIvIO::*)(const std::string&);

// The component's own saves by extension. XIF and PIX are registered for
// TIFF and Targa and are saved as such.
FileSave saveByExtension(const std::string& ext) {
  static const struct {
    const char* extensions;
    FileSave save;
  } kSaves[] = {
      {".jpg .jpeg .jpe .jif ", &TVaradIvIO::SaveToFileJPEG},
      {".jp2 ", &TVaradIvIO::SaveToFileJP2},
      {".j2k .jpc .j2c ", &TVaradIvIO::SaveToFileJ2K},
      {".pcx ", &TVaradIvIO::SaveToFilePCX},
      {".dcx ", &TVaradIvIO::SaveToFileDCX},
      {".gif ", &TVaradIvIO::SaveToFileGIF},
      {".tif .tiff .fax .g3f .g3n .xif ", &TVaradIvIO::SaveToFileTIFF},
      {".png ", &TVaradIvIO::SaveToFilePNG},
      {".bmp .dib .rle ", &TVaradIvIO::SaveToFileBMP},
      {".tga .targa .vda .icb .vst .win .pix ", &TVaradIvIO::SaveToFileTGA},
      {".pxm .pbm .pgm .ppm ", &TVaradIvIO::SaveToFilePXM},
      {".ico ", &TVaradIvIO::SaveToFileICO},
      {".wbmp ", &TVaradIvIO::SaveToFileWBMP},
      {".ps .eps ", &TVaradIvIO::SaveToFilePS},
      {".pdf ", &TVaradIvIO::SaveToFilePDF},
      {".psd ", &TVaradIvIO::SaveToFilePSD},
      {".hdp .wdp ", &TVaradIvIO::SaveToFileHDP},
  };
  if (ext.size() < 2 || ext.find(' ') != std::string::npos) return nullptr;
  for (const auto& row : kSaves)
    if (std::string(row.extensions).find(ext + " ") != std::string::npos) return row.save;
  return nullptr;
}

// The saves by type.
using StreamSave = void (TVaradIvIO::*)(TStream&);
StreamSave saveByType(TIOFileType type) {
  switch (type) {
    case 1: return &TVaradIvIO::SaveToStreamTIFF;
    case 2: return &TVaradIvIO::SaveToStreamGIF;
    case 3: return &TVaradIvIO::SaveToStreamJPEG;
    case 4: return &TVaradIvIO::SaveToStreamPCX;
    case 5: return &TVaradIvIO::SaveToStreamBMP;
    case 6: return &TVaradIvIO::SaveToStreamICO;
    case 8: return &TVaradIvIO::SaveToStreamPNG;
    case 11: return &TVaradIvIO::SaveToStreamTGA;
    case 12: return &TVaradIvIO::SaveToStreamPXM;
    case 13: return &TVaradIvIO::SaveToStreamJP2;
    case 14: return &TVaradIvIO::SaveToStreamJ2K;
    case 16: return &TVaradIvIO::SaveToStreamWBMP;
    case 17: return &TVaradIvIO::SaveToStreamPS;
    case 18: return &TVaradIvIO::SaveToStreamPDF;
    case 19: return &TVaradIvIO::SaveToStreamDCX;
    case 24: return &TVaradIvIO::SaveToStreamPSD;
    case 29: return &TVaradIvIO::SaveToStreamHDP;
    default: return nullptr;
  }
}

// An entry whose write procedure does the work: external formats only, as
// the built-in entries hold a placeholder that writes nothing.
bool writableEntry(const TIEFileFormatInfo* entry) {
  return entry && entry->WriteFunction && !entry->InternalFormat;
}
}  // namespace

void TVaradIvIO::SaveToFile(const std::string& FileName) {
  if (FileName.empty()) return;
  const std::string ext = extensionOf(FileName);
  if (FileSave save = saveByExtension(ext)) {
    (this->*save)(FileName);
    return;
  }
  const TIEFileFormatInfo* entry = IEFileFormatGetInfoByExt(ext);
  if (!writableEntry(entry)) {
    Aborting = true;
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
  if (StreamSave save = saveByType(FileType)) {
    (this->*save)(Stream);
    return;
  }
  const TIEFileFormatInfo* entry = IEFileFormatGetInfo(FileType);
  if (!writableEntry(entry)) {
    Aborting = true;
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
