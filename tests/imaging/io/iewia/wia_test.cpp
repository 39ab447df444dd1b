// The device manager object on a machine without the service, and the event
// callback's dispatch by event identifier.
#include <gtest/gtest.h>

#include <string>

#include "imaging/io/iewia.h"
#include "imaging/io/varadivio.h"

namespace {

TEST(Wia, WithoutTheServiceThereIsNoDeviceManagerAndNothingRegistered) {
  const int depth = vep::testing::oleInitializeDepth();
  TVaradIvIO io(nullptr);
  TIEWia* wia = io.GetWIA();
  ASSERT_NE(wia, nullptr);
  EXPECT_EQ(io.GetWIA(), wia) << "made once";
  EXPECT_EQ(wia->Owner, &io);
  EXPECT_TRUE(wia->OleInitialized);
  EXPECT_EQ(wia->DeviceManager, nullptr);
  for (IUnknown* registration : wia->EventObjects) EXPECT_EQ(registration, nullptr);
  EXPECT_EQ(wia->LastEvent, 0);
  EXPECT_EQ(wia->ItemTree.Count(), 0);

  // Progress goes to the component's progress event; the answer is whether it goes on.
  std::vector<int> reported;
  io.OnProgress = [&](TObject* sender, int percent) {
    EXPECT_EQ(sender, &io);
    reported.push_back(percent);
  };
  ASSERT_TRUE(wia->ProgressCallback);
  EXPECT_TRUE(wia->ProgressCallback(40));
  io.Aborting = true;
  EXPECT_FALSE(wia->ProgressCallback(60));
  EXPECT_EQ(reported, (std::vector<int>{40, 60}));

  // Items are freed by ClearItems and by the object.
  wia->ItemTree.Add(new TObject());
  wia->ClearItems();
  EXPECT_EQ(wia->ItemTree.Count(), 0);
  wia->ItemTree.Add(new TObject());
  EXPECT_EQ(vep::testing::oleInitializeDepth(), depth + 1);
  delete io.WIA;
  io.WIA = nullptr;
  EXPECT_EQ(vep::testing::oleInitializeDepth(), depth) << "the object library is ended as often as started";
}

TEST(Wia, EventCallbackDispatchesByEventIdentifier) {
  TIEWia wia(nullptr);
  int fired = 0;
  wia.OnDeviceEvent = [&](TObject* sender) {
    EXPECT_EQ(sender, &wia);
    ++fired;
  };
  auto* callback = new TWiaEventCallBack(&wia);
  const GUID unknown = CLSID_WiaDevMgr;
  const struct {
    const char* name;
    const GUID* event;
    uint8_t lastEvent;  // after the call
    int fires;
  } kEvents[] = {
      {"tree updated", &WIA_EVENT_TREE_UPDATED, 1, 1},
      {"unknown", &unknown, 1, 0},
      {"item created", &WIA_EVENT_ITEM_CREATED, 2, 1},
      {"no event", nullptr, 2, 0},
      {"item deleted", &WIA_EVENT_ITEM_DELETED, 3, 1},
      {"device manager's class", &CLSID_WiaDevMgr, 3, 0},
  };
  for (const auto& e : kEvents) {
    SCOPED_TRACE(e.name);
    const int before = fired;
    ULONG type = 0;
    EXPECT_EQ(callback->ImageEventCallback(e.event, nullptr, u"dev", nullptr, 1, nullptr, &type, 0), S_OK);
    EXPECT_EQ(wia.LastEvent, e.lastEvent);
    EXPECT_EQ(fired - before, e.fires);
  }

  // A callback cut loose from its object (as the object does when it goes) changes nothing.
  callback->Wia = nullptr;
  EXPECT_EQ(callback->ImageEventCallback(&WIA_EVENT_TREE_UPDATED, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0),
            S_OK);
  EXPECT_EQ(wia.LastEvent, 3);

  // It answers for its two interfaces only, and goes with its last reference.
  void* other = nullptr;
  EXPECT_EQ(callback->QueryInterface(IID_IWiaDevMgr, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  ASSERT_EQ(callback->QueryInterface(IID_IWiaEventCallback, &other), S_OK);
  EXPECT_EQ(other, static_cast<IWiaEventCallback*>(callback));
  EXPECT_EQ(callback->Release(), 1u);
  EXPECT_EQ(callback->Release(), 0u);
}

TEST(Wia, IdentifiersAndFileNameTags) {
  const struct {
    GUID guid;
    const char* text;
  } kIds[] = {
      {CLSID_WiaDevMgr, "{A1F4E726-8CF1-11D1-BF92-0060081ED811}"},
      {IID_IWiaDevMgr, "{5EB2502A-8CF1-11D1-BF92-0060081ED811}"},
      {WIA_EVENT_ITEM_CREATED, "{4C8F4EF5-E14F-11D2-B326-00C04F68CE61}"},
      {WIA_EVENT_ITEM_DELETED, "{1D22A559-E14F-11D2-B326-00C04F68CE61}"},
      {WIA_EVENT_TREE_UPDATED, "{C9859B91-4AB2-4CD6-A1FC-582EEC55E585}"},
  };
  for (const auto& id : kIds) EXPECT_EQ(GUIDToString(id.guid), id.text);
  EXPECT_EQ(std::string(IEWiaFileNameTags[0]) + IEWiaFileNameTags[2] + IEWiaFileNameTags[5],
            "$DATE$$PAGE_COUNT$$YEAR$");
}

}  // namespace
