#pragma once
// The metafile object of the class library: a Windows metafile (WMF, with or without the
// placeable header) or an enhanced metafile (EMF) held in memory, with its size, played onto
// a canvas through the layer's own GDI so that its pixels follow the same rules as every
// other drawing.
#include <memory>
#include <string>

#include "platform/graphics.h"
#include "platform/streams.h"

namespace vep::gfx::detail {
struct MetafileData;
}

class TMetafile : public TGraphic {
 public:
  TMetafile();
  ~TMetafile() override;
  void Assign(const TPersistent* Source) override;

  // Reads a metafile from the stream's position to its end: a placeable WMF, a plain WMF or
  // an EMF, told apart by their headers. Anything else raises EInvalidGraphic with the
  // reason, and the object keeps what it held.
  void LoadFromStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  void Clear();

  // True for an EMF.
  bool Enhanced() const;
  // The size in pixels at the screen's 96 dots per inch, from the header's bounds and
  // units, until SetWidth / SetHeight change it: the picture is then drawn stretched to the
  // new size.
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void SetWidth(int v) override;
  void SetHeight(int v) override;
  // The header's size in hundredths of a millimetre.
  int MMWidth() const;
  int MMHeight() const;
  // Logical units per inch of a WMF's bounds (a plain WMF's window units count as pixels:
  // 96); 0 for an EMF.
  int Inch() const;
  // The bounds the header gives, in its own units: the bounding box of a placeable WMF and
  // the window of a plain WMF (logical units), the frame of an EMF (hundredths of a
  // millimetre, as stored).
  TRect Bounds() const;
  bool Empty() const override;

  // Plays the picture scaled from its bounds onto rect of the canvas. The canvas's objects,
  // colours, modes and clip are as before afterwards.
  void Draw(TCanvas& canvas, const TRect& rect) const override;
  // Why the last Draw stopped before the end of the picture (a malformed record); empty
  // when it played to its end.
  const std::string& PlayFailure() const { return playFailure_; }

 private:
  std::shared_ptr<const vep::gfx::detail::MetafileData> data_;
  int width_ = 0;
  int height_ = 0;
  mutable std::string playFailure_;
};
