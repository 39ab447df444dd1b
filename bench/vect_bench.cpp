// vep-bench vect: 10,000 seeded vector objects of every kind (10 to 150 pixels,
// pens 1 to 3, every tenth transparent or shadowed) drawn over a white
// 1920 x 1080 back buffer, in milliseconds per frame (median of the frames):
// fast drawing (as during a drag), full quality on the antialiased painter, and
// the ×2 supersampled road taken without it. --bare draws the same primitives
// straight on the painter, antialiased and aliased; --mvg draws the shapes
// ImageMagick's -draw can draw alike (no texts, ticks, end shapes or shadows)
// on both sides, interleaved, each on one thread (ImageMagick's start, canvas
// and file writing taken off). --checksum prints a hash of each road's frame,
// with --mvg of the shapes' frame too; --shapes draws those shapes alone in
// every road.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/pictures.h"
#include "imaging/core/iegdiplus.h"
#include "imaging/view/ievect.h"
#include "platform/forms.h"
#include "platform/gdi.h"
#include "platform/peers.h"

namespace vep::bench {
// vect --iev (vect_iev_bench.cpp).
int vectIev(TVaradIvVect& view, int passes);
}  // namespace vep::bench

namespace {
using vep::bench::Clock;
using vep::bench::median;
using vep::bench::msSince;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kPixelsPerCm = 96 / 2.54;  // the scene's rulers measure in centimetres at 96 dpi
constexpr TIEVObjKind kKinds[] = {okLine, okBox, okEllipse, okArc, okBitmap, okText, okRuler, okPolyline, okAngle,
                                  okMemo, okLineLabel};

struct Scene {
  std::vector<TIEVectObjectRec> objects;
};

Scene makeScene(TVaradIvVect& view, int count) {
  std::mt19937 rng(20240601);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Scene s;
  for (int i = 0; i < count; ++i) {
    TIEVectObjectRec r = view.Template();
    r.Kind = kKinds[size_t(i) % std::size(kKinds)];
    const int w = uni(10, 150), h = uni(10, 150);
    r.X1 = uni(0, kWidth - w - 1), r.Y1 = uni(0, kHeight - h - 1);
    r.X2 = r.X1 + w, r.Y2 = r.Y1 + h;
    r.PenWidth = uni(1, 3);
    r.PenColor = TColor(uint32_t(uni(0, 0xFFFFFF)));
    r.BrushColor = TColor(uint32_t(uni(0, 0xFFFFFF)));
    r.BrushStyle = i % 3 == 0 ? bsSolid : bsClear;
    if (i % 10 == 9) {
      if (i % 20 == 9)
        r.Transparency = 128;
      else
        r.Shadow.Enabled = true, r.Shadow.OffsetX = 3, r.Shadow.OffsetY = 3;
    }
    r.EndShape = TIEVLineEnd(i % 3);
    r.ArcStart = 0.5, r.ArcEnd = 4;
    r.Text = std::string(i % 2 ? "Label" : "Caption 12");
    if (r.Font) r.Font->Height = -uni(10, 18);
    r.RulerType = uint8_t(i % 4);
    r.RulerUnit = ieuCENTIMETERS;
    r.PolyPoints = {TPoint{0, 0}, TPoint{w, h / 3}, TPoint{w / 2, h}, TPoint{0, h / 2}};
    r.PolyBase = TRect(0, 0, w, h);
    r.PolyClosed = i % 2 == 0;
    r.AnglePoints = {TPoint{r.X2, r.Y1 + h / 2}, TPoint{r.X1 + w / 2, r.Y1 + h / 2}, TPoint{r.X1, r.Y1}};
    s.objects.push_back(r);
  }
  return s;
}

void load(TVaradIvVect& view, const Scene& s) {
  view.RemoveAllObjects();
  for (const TIEVectObjectRec& r : s.objects) view.AddObjectRec(r);
}

// FNV-1a over the frame's pixel bytes: the same number for the same picture.
uint64_t pixelHash(TIEBitmap& b) {
  uint64_t h = 14695981039346656037ull;
  for (int y = 0; y < b.GetHeight(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b.GetScanline(y));
    for (int x = 0; x < 3 * b.GetWidth(); ++x) h = (h ^ row[x]) * 1099511628211ull;
  }
  return h;
}

// Whether the frames are drawn on the toolkit's worker thread (see run).
bool onWorker = false;

double frameMs(TVaradIvVect& view, TIEBitmap& target, int frames) {
  std::vector<double> t;
  for (int f = 0; f < frames; ++f) {
    target.Fill(0xFFFFFF);
    const auto start = Clock::now();
    const auto draw = [&] { view.DrawObjects(&target, true, -3, true); };
    if (onWorker)
      vep::peers::ToolkitRunOnWorker(draw);
    else
      draw();
    t.push_back(msSince(start));
  }
  return median(t);
}

// The primitives the objects draw (shapes, end shapes, label boxes, ticks and
// texts) straight on the painter, texts through the canvas.
double bareMs(const Scene& s, TIEBitmap& target, bool antialias, int frames) {
  std::vector<double> t;
  TCanvas* canvas = target.GetCanvas();
  for (int f = 0; f < frames; ++f) {
    target.Fill(0xFFFFFF);
    const auto start = Clock::now();
    vep::gfx::SmoothPainter p(canvas);
    p.SetAntialias(antialias);
    for (const TIEVectObjectRec& r : s.objects) {
      vep::gfx::SmoothPen pen;
      pen.Color = vep::gfx::MakeARGB(r.Transparency, ColorToRGB(r.PenColor));
      pen.Width = r.PenWidth;
      vep::gfx::SmoothBrush brush;
      brush.Color = vep::gfx::MakeARGB(r.BrushStyle == bsClear ? 0 : r.Transparency, ColorToRGB(r.BrushColor));
      const double x = r.X1, y = r.Y1, w = r.X2 - r.X1, h = r.Y2 - r.Y1;
      auto triangle = [&](int ex, int ey, int ox, int oy) {
        const double a = std::atan2(double(oy - ey), double(ox - ex));
        const std::vector<TPoint> tri = {TPoint{ex, ey},
                                         TPoint{int(ex + 20 * std::cos(a) - 5 * std::sin(a)),
                                                int(ey + 20 * std::sin(a) + 5 * std::cos(a))},
                                         TPoint{int(ex + 20 * std::cos(a) + 5 * std::sin(a)),
                                                int(ey + 20 * std::sin(a) - 5 * std::cos(a))}};
        p.DrawPolygon(pen, tri);
        p.FillPolygon(brush, tri);
      };
      auto text = [&](int tx, int ty, const std::string& s) {
        canvas->Brush()->SetStyle(bsClear);
        canvas->TextOut(tx, ty, s);
      };
      switch (r.Kind) {
        case okLine:
        case okLineLabel:
          p.DrawLine(pen, x, y, r.X2, r.Y2);
          if (r.EndShape) triangle(r.X2, r.Y2, r.X1, r.Y1);
          if (r.Kind == okLineLabel) {
            p.FillRectangle(brush, r.X2, r.Y2, 40, 16);
            p.DrawRectangle(pen, r.X2, r.Y2, 40, 16);
            text(r.X2 + 2, r.Y2 + 1, *r.Text);
          }
          break;
        case okRuler: {
          p.DrawLine(pen, x, y, r.X2, r.Y2);
          if (r.RulerType != 0) {
            p.DrawLine(pen, x, y - 9, x, y + 9);
            p.DrawLine(pen, r.X2, r.Y2 - 9, r.X2, r.Y2 + 9);
            text((r.X1 + r.X2) / 2, (r.Y1 + r.Y2) / 2, "3.97 cm");
            break;
          }
          // A graduated ruler: a tick every tenth of a centimetre, a number at every centimetre.
          const double length = std::hypot(w, h), ux = w / length, uy = h / length;
          const double step = kPixelsPerCm / 10;
          for (int n = 0; n * step <= length; ++n) {
            const double bx = x + n * step * ux, by = y + n * step * uy;
            const int tick = n % 10 == 0 ? 12 : n % 5 == 0 ? 8 : 6;
            p.DrawLine(pen, bx, by, bx - tick * uy, by + tick * ux);
            if (n % 10 == 0) text(int(bx), int(by) + 20, std::to_string(n / 10));
          }
          break;
        }
        case okBox:
        case okBitmap:
        case okText:
        case okMemo:
          p.FillRectangle(brush, x, y, w, h);
          p.DrawRectangle(pen, x, y, w, h);
          if (r.Kind == okText) text(r.X1 + 2, r.Y1 + 2, *r.Text);
          if (r.Kind == okMemo) {
            // A memo is drawn a character at a time.
            int cx = r.X1 + 2;
            for (char ch : *r.Text) {
              const std::string one(1, ch);
              text(cx, r.Y1 + 2, one);
              cx += canvas->TextWidth(one);
            }
          }
          break;
        case okEllipse:
          p.FillEllipse(brush, x, y, w, h);
          p.DrawEllipse(pen, x, y, w, h);
          break;
        case okArc: p.DrawArc(pen, x, y, w, h, 30, 200); break;
        case okPolyline: {
          std::vector<TPoint> pts;
          for (const TPoint& q : r.PolyPoints) pts.push_back(TPoint{r.X1 + q.X, r.Y1 + q.Y});
          if (r.PolyClosed) {
            p.FillPolygon(brush, pts);
            p.DrawPolygon(pen, pts);
          } else {
            p.DrawLines(pen, pts);
          }
          break;
        }
        case okAngle: {
          const auto& a = r.AnglePoints;
          p.DrawLines(pen, {a[0], a[1], a[2]});
          p.DrawArc(pen, a[1].X - 12, a[1].Y - 12, 24, 24, 180, 90);
          text(a[1].X, a[1].Y, "45.00°");
          break;
        }
        default: break;
      }
    }
    t.push_back(msSince(start));
  }
  return median(t);
}

std::string hex(TColor c) {
  char b[8];
  const TColorRef rgb = ColorToRGB(c);
  std::snprintf(b, sizeof b, "#%02x%02x%02x", GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
  return b;
}

// The shapes ImageMagick's -draw can draw just as the objects draw them: a
// line for every line-like object (no end shapes, ticks or labels), a box for
// every boxed one (no text, picture or memo), ellipses, arcs and polylines, the
// translucent ones at the same opacity, no shadows. The same records, so both
// sides draw the same 10,000 shapes.
Scene shapesOnly(const Scene& s) {
  Scene out = s;
  for (TIEVectObjectRec& r : out.objects) {
    switch (r.Kind) {
      case okRuler:
      case okLineLabel: r.Kind = okLine; break;
      case okBitmap:
      case okText:
      case okMemo: r.Kind = okBox; break;
      case okAngle: r.Kind = okPolyline; break;
      default: break;
    }
    r.BeginShape = r.EndShape = 0;
    r.Shadow.Enabled = false;
  }
  return out;
}

// The shapes as -draw primitives.
std::string mvgOf(const TIEVectObjectRec& r) {
  const bool filled = r.BrushStyle != bsClear && (r.Kind == okBox || r.Kind == okEllipse ||
                                                  (r.Kind == okPolyline && r.PolyClosed));
  std::string d = "stroke '" + hex(r.PenColor) + "' stroke-width " + std::to_string(r.PenWidth) + " fill " +
                  (filled ? "'" + hex(r.BrushColor) + "'" : std::string("none")) + " ";
  if (r.Transparency != 255) {
    const std::string opacity = std::to_string(std::clamp(r.Transparency, 0, 255) / 255.0);
    d += "stroke-opacity " + opacity + " fill-opacity " + opacity + " ";
  }
  const std::string a = std::to_string(r.X1) + "," + std::to_string(r.Y1),
                    b = std::to_string(r.X2) + "," + std::to_string(r.Y2);
  const std::string ellipse = "ellipse " + std::to_string((r.X1 + r.X2) / 2.0) + "," +
                              std::to_string((r.Y1 + r.Y2) / 2.0) + " " + std::to_string((r.X2 - r.X1) / 2.0) + "," +
                              std::to_string((r.Y2 - r.Y1) / 2.0);
  switch (r.Kind) {
    case okEllipse: return d + ellipse + " 0,360";
    // The object's arc runs counter-clockwise on screen from ArcStart to
    // ArcEnd: clockwise from ArcEnd round to ArcStart, as -draw counts.
    case okArc: {
      // An open path (-draw's arcs close their ends with a chord).
      const double cx = (r.X1 + r.X2) / 2.0, cy = (r.Y1 + r.Y2) / 2.0, rx = (r.X2 - r.X1) / 2.0,
                   ry = (r.Y2 - r.Y1) / 2.0;
      double from = r.ArcEnd, to = r.ArcStart;
      while (to < from) to += 2 * 3.141592653589793;
      auto at = [&](double t) {
        return std::to_string(cx + rx * std::cos(t)) + "," + std::to_string(cy + ry * std::sin(t));
      };
      return d + "path 'M " + at(from) + " A " + std::to_string(rx) + "," + std::to_string(ry) + " 0 " +
             (to - from > 3.141592653589793 ? "1" : "0") + ",1 " + at(to) + "'";
    }
    case okLine: return d + "line " + a + " " + b;
    case okPolyline: {
      // Closed as a polygon; open as an open path (-draw's polylines close their outline).
      std::string points;
      for (const TPoint& q : r.PolyPoints)
        points += (points.empty() ? "M " : " L ") + std::to_string(r.X1 + q.X) + "," + std::to_string(r.Y1 + q.Y);
      if (r.PolyClosed) return d + "path '" + points + " Z'";
      return d + "path '" + points + "'";
    }
    default: return d + "rectangle " + a + " " + b;
  }
}

// The ImageMagick command that draws the shapes over a white canvas of the
// frame's size into Out, written as a shell script (one argument of a command
// line holds at most 128 kB, so the shell itself gets it from a file; Debian's
// policy refuses reading a -draw script from a file). Without the shapes it
// does all the rest: start, canvas, writing.
std::string imageMagickScript(const Scene& s, const std::string& out, const std::string& errors, bool withShapes) {
  std::vector<std::string> chunks(1);
  for (const TIEVectObjectRec& r : s.objects) {
    // Each shape in a context of its own: settings such as an opacity would
    // otherwise carry over to the next.
    const std::string d = "push graphic-context " + mvgOf(r) + " pop graphic-context";
    if (chunks.back().size() + d.size() > 100000) chunks.emplace_back();
    chunks.back() += d + " ";
  }
  std::string cmd = vep::bench::convertProgram() + " -limit thread 1 -size " + std::to_string(kWidth) + "x" +
                    std::to_string(kHeight) + " xc:white";
  if (withShapes)
    for (const std::string& c : chunks) cmd += " -draw \"" + c + "\"";
  const std::string script = vep::bench::scratchName(withShapes ? "vect-draw" : "vect-blank") + ".sh";
  std::ofstream(script) << cmd << " " << out << " >/dev/null 2>" << errors << "\n";
  return script;
}

// The -draw command line of 10,000 shapes is over a megabyte. execve takes a
// command's arguments and environment up to a quarter of the stack limit (2 MB
// at the usual 8 MB): under a lower limit the shell cannot start ImageMagick
// ("Argument list too long"). The soft limit, which the shell and ImageMagick
// inherit, is raised as far as the command needs and the hard limit allows;
// false, with the reason, when that is not enough.
bool roomForCommand(const std::string& script) {
  const auto bytes = std::filesystem::file_size(script);
  std::uintmax_t environment = 0;
  for (char** e = environ; *e; ++e) environment += std::strlen(*e) + 1 + sizeof(char*);
  const rlim_t needed = 4 * (bytes + environment + 65536);
  rlimit stack{};
  if (getrlimit(RLIMIT_STACK, &stack) != 0) return true;
  if (stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur < needed) {
    stack.rlim_cur = stack.rlim_max == RLIM_INFINITY ? needed : std::min(needed, stack.rlim_max);
    setrlimit(RLIMIT_STACK, &stack);
  }
  if (stack.rlim_cur == RLIM_INFINITY || stack.rlim_cur >= needed) return true;
  std::fprintf(stderr,
               "vect: ImageMagick's -draw command is %ju bytes, the environment %ju; execve takes at most a "
               "quarter of the stack limit, %ju kB here, whose hard limit is %ju kB\n",
               bytes, environment, static_cast<std::uintmax_t>(stack.rlim_cur / 4096),
               static_cast<std::uintmax_t>(stack.rlim_max / 1024));
  return false;
}

// Why ImageMagick's run failed: the first line it or the shell wrote.
void reportPeerFailure(const std::string& errors) {
  std::string line;
  std::getline(std::ifstream(errors), line);
  std::fprintf(stderr, "vect: ImageMagick's -draw run failed: %s\n", line.empty() ? "(no message)" : line.c_str());
}

constexpr const char* kUsage =
    "[--bare] [--mvg] [--shapes] [--no-x2] [--iev] [--checksum] [--worker] [--full-only] [--objects N] [--frames N] "
    "[--pairs N]";

int run(const std::vector<std::string>& args) {
  bool bare = false, mvg = false, onlyShapes = false, x2 = true, iev = false, checksum = false, fullOnly = false;
  int count = 10000, frames = 5, pairs = 7;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--bare") bare = true;
    else if (args[i] == "--mvg") mvg = true;
    else if (args[i] == "--shapes") onlyShapes = true;
    else if (args[i] == "--no-x2") x2 = false;
    else if (args[i] == "--iev") iev = true;
    else if (args[i] == "--checksum") checksum = true;
    else if (args[i] == "--worker") onWorker = true;
    else if (args[i] == "--full-only") fullOnly = true, x2 = false;
    else if (args[i] == "--objects" && i + 1 < args.size()) count = std::max(1, std::atoi(args[++i].c_str()));
    else if (args[i] == "--frames" && i + 1 < args.size()) frames = std::max(1, std::atoi(args[++i].c_str()));
    else if (args[i] == "--pairs" && i + 1 < args.size()) pairs = std::max(1, std::atoi(args[++i].c_str()));
    else {
      std::fprintf(stderr, "vect %s\n", kUsage);
      return 2;
    }
  }
  // The toolkit's painter splits large fills over a pool of threads: one
  // worker at a time here, as the peer runs on one thread.
  vep::peers::ToolkitOneThread();
  TForm form(nullptr);
  TVaradIvVect view(nullptr);
  view.SetDpi(96, 96);
  const Scene whole = makeScene(view, count), scene = onlyShapes ? shapesOnly(whole) : whole;
  load(view, scene);
  if (iev) return vep::bench::vectIev(view, frames);
  TIEBitmap target;
  target.Location = ieTBitmap;
  if (!target.Allocate(kWidth, kHeight, ie24RGB)) return 1;

  IEGDIPlusEnabled = true;
  if (checksum) {
    // One frame of each road, as a hash of its pixels: a change to the
    // drawing code that should keep every pixel can be checked with it.
    auto one = [&](const char* name, bool fastDrawing, bool gdiPlus, bool workBitmap) {
      IEGDIPlusEnabled = gdiPlus;
      view.SetFastDrawing(fastDrawing);
      view.SetWorkBitmapDrawing(workBitmap);
      frameMs(view, target, 1);
      std::printf("%s_hash: %016llx\n", name, static_cast<unsigned long long>(pixelHash(target)));
    };
    one("vect_fast", true, true, false);
    one("vect_full_quality", false, true, false);
    one("vect_x2", false, false, true);
    IEGDIPlusEnabled = true;
    view.SetWorkBitmapDrawing(false);
    if (bare) {
      bareMs(scene, target, true, 1);
      std::printf("bare_antialiased_hash: %016llx\n", static_cast<unsigned long long>(pixelHash(target)));
    }
    if (mvg) {
      load(view, shapesOnly(scene));
      one("vect_shapes", false, true, false);
    }
    return 0;
  }
  // The roads take turns frame by frame, so that a machine busy with other
  // work weighs on each of them alike.
  std::vector<double> fast, full, bareSmooth, bareAliased;
  for (int f = 0; f < frames; ++f) {
    view.SetFastDrawing(true);
    if (!fullOnly) fast.push_back(frameMs(view, target, 1));
    view.SetFastDrawing(false);
    full.push_back(frameMs(view, target, 1));
    if (bare) {
      bareSmooth.push_back(bareMs(scene, target, true, 1));
      bareAliased.push_back(bareMs(scene, target, false, 1));
    }
  }
  if (!fullOnly) vep::bench::figure("vect_fast", median(fast), "ms");
  vep::bench::figure("vect_full_quality", median(full), "ms");
  std::fprintf(stderr, "work-bitmap passes per frame: %lld\n",
               static_cast<long long>(view.WorkBitmapPasses() / std::max(1, frames)));
  if (bare) {
    vep::bench::figure("bare_antialiased", median(bareSmooth), "ms");
    vep::bench::figure("bare_aliased", median(bareAliased), "ms");
  }
  if (x2) {
    IEGDIPlusEnabled = false;
    view.SetWorkBitmapDrawing(true);
    vep::bench::figure("vect_x2", frameMs(view, target, std::min(frames, 3)), "ms");
    view.SetWorkBitmapDrawing(false);
    IEGDIPlusEnabled = true;
  }
  if (mvg) {
    // The same shapes on both sides, each on one thread, antialiased, over
    // white 1920 x 1080: our full-quality frame against ImageMagick's run
    // less its run without the shapes (start, canvas, writing), interleaved.
    const Scene shapes = shapesOnly(scene);
    load(view, shapes);
    view.SetFastDrawing(false);
    const std::string out = vep::bench::scratchName("vect") + ".ppm", errors = vep::bench::scratchName("vect") + ".err";
    const std::string draw = imageMagickScript(shapes, out, errors, true),
                      blank = imageMagickScript(shapes, out, errors, false);
    const double rest = roomForCommand(draw) ? vep::bench::commandSeconds("sh " + blank, 3) : -1;
    vep::bench::PairedRuns runs;
    for (int p = 0; p < pairs && rest >= 0; ++p) {
      runs.ours.push_back(frameMs(view, target, 1) / 1000);
      const double im = vep::bench::commandSeconds("sh " + draw, 1);
      if (im < 0) break;
      runs.theirs.push_back(im - rest);
    }
    if (runs.theirs.size() < size_t(pairs) && std::filesystem::exists(errors)) reportPeerFailure(errors);
    for (const std::string& f : {out, errors, draw, blank}) std::remove(f.c_str());
    if (!runs.theirs.empty())
      vep::bench::reportPaired("vect_shapes", "ImageMagick -draw",
                               "the drawing alone: our frame in the process vs ImageMagick's run less its run "
                               "without the shapes",
                               runs);
  }
  return 0;
}
}  // namespace

VEP_BENCH("vect",
          "[--bare] [--mvg] [--shapes] [--no-x2] [--iev] [--checksum] [--worker] [--full-only] [--objects N] "
          "[--frames N] [--pairs N]: 10,000 vector objects over 1920 x 1080",
          run);
