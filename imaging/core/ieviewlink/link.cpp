// The installed view link, read by any thread: the view half installs it while
// the program starts, before the library's own start-up.
#include "imaging/core/ieviewlink.h"

#include <atomic>

namespace ie {
namespace {
constinit const ViewLink kNoViews{};
constinit std::atomic<const ViewLink*> gLink{&kNoViews};
}  // namespace

const ViewLink& viewLink() { return *gLink.load(std::memory_order_acquire); }

void installViewLink(const ViewLink* Link) { gLink.store(Link ? Link : &kNoViews, std::memory_order_release); }

}  // namespace ie
