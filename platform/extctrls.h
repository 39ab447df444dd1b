#pragma once
// TImage: a windowless control showing a picture, and TPicture, the holder of its graphic.
#include <memory>

#include "platform/controls.h"

// Holds one graphic. Bitmap() makes the graphic a bitmap (an empty one when it holds
// none); any change of the graphic fires OnChange.
class TPicture : public TPersistent {
 public:
  TPicture();
  ~TPicture() override;
  void Assign(const TPersistent* Source) override;
  TGraphic* Graphic() const { return graphic_.get(); }
  // Takes a copy of the graphic (a bitmap; other graphics are not held); nullptr empties it.
  void SetGraphic(const TGraphic* Value);
  TBitmap* Bitmap();
  void SetBitmap(const TBitmap* Value) { SetGraphic(Value); }
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }
  TNotifyEvent OnChange;

 private:
  void adopt(std::unique_ptr<TGraphic> g);
  void changed();
  std::unique_ptr<TGraphic> graphic_;
};

// Shows its picture at the top-left corner, centred or stretched; it repaints whenever the
// picture or its graphic changes (a bitmap marked Modified included).
class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* AOwner);
  ~TImage() override;
  TPicture* Picture() const { return picture_.get(); }
  void SetPicture(const TPicture* Value) { picture_->Assign(Value); }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  bool Center() const { return center_; }
  void SetCenter(bool v);
  bool Proportional() const { return proportional_; }
  void SetProportional(bool v);
  // The rectangle the picture is drawn into.
  TRect DestRect() const;

 protected:
  void Paint() override;

 private:
  std::unique_ptr<TPicture> picture_;
  bool stretch_ = false;
  bool center_ = false;
  bool proportional_ = false;
};
