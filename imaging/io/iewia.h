#pragma once
// Unit iewia: the image-acquisition device manager object of the I/O
// component, with its registrations for device events and the event that
// reports them. No operation of the system selects a device or transfers an
// image; on this platform the device manager cannot be made at all
// (platform/comobj.h), so a TIEWia stays without it and registers nothing.
#include <array>
#include <cstdint>
#include <functional>

#include "platform/acquisition.h"
#include "platform/classes.h"

class TVaradIvIO;
class TIEWia;

// Published identifiers of the service.
constexpr CLSID CLSID_WiaDevMgr = {0xA1F4E726, 0x8CF1, 0x11D1, {0xBF, 0x92, 0x00, 0x60, 0x08, 0x1E, 0xD8, 0x11}};
constexpr IID IID_IWiaDevMgr = {0x5EB2502A, 0x8CF1, 0x11D1, {0xBF, 0x92, 0x00, 0x60, 0x08, 0x1E, 0xD8, 0x11}};
constexpr IID IID_IWiaEventCallback = {0xAE6287B0, 0x0084, 0x11D2, {0x97, 0x3B, 0x00, 0xA0, 0xC9, 0x06, 0x8F, 0x2E}};
constexpr GUID WIA_EVENT_ITEM_CREATED = {0x4C8F4EF5, 0xE14F, 0x11D2, {0xB3, 0x26, 0x00, 0xC0, 0x4F, 0x68, 0xCE, 0x61}};
constexpr GUID WIA_EVENT_ITEM_DELETED = {0x1D22A559, 0xE14F, 0x11D2, {0xB3, 0x26, 0x00, 0xC0, 0x4F, 0x68, 0xCE, 0x61}};
constexpr GUID WIA_EVENT_TREE_UPDATED = {0xC9859B91, 0x4AB2, 0x4CD6, {0xA1, 0xFC, 0x58, 0x2E, 0xEC, 0x55, 0xE5, 0x85}};

// Placeholders of a transfer's file-name template; nothing in the system reads them.
inline constexpr std::array<const char*, 6> IEWiaFileNameTags = {"$DATE$",  "$TIME$",  "$PAGE_COUNT$",
                                                                  "$DAY$",   "$MONTH$", "$YEAR$"};

// What TIEWia.LastEvent holds after an event.
constexpr uint8_t IEWiaTreeUpdated = 1, IEWiaItemCreated = 2, IEWiaItemDeleted = 3;

// The object the device manager calls for a registered event. Reference
// counted: it frees itself when its last reference goes. Its TIEWia may be
// cut loose (nil) before that; events then change nothing.
class TWiaEventCallBack final : public IWiaEventCallback {
 public:
  // Starts with one reference, the creator's.
  explicit TWiaEventCallBack(TIEWia* Wia);
  HRESULT QueryInterface(const IID& Iid, void** Object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // Compares EventGUID with the tree-updated, item-created and item-deleted
  // events in that order; on a match sets LastEvent (1, 2, 3) and fires
  // OnDeviceEvent. Any other event, or a null one, is ignored. Always S_OK;
  // the other arguments are not looked at.
  HRESULT ImageEventCallback(const GUID* EventGUID, BSTR EventDescription, BSTR DeviceID, BSTR DeviceDescription,
                             DWORD DeviceType, BSTR FullItemName, ULONG* EventType, ULONG Reserved) override;

  TIEWia* Wia;

 private:
  ~TWiaEventCallBack() = default;
  ULONG refs_ = 1;
};

// Answers whether the transfer goes on after reporting Percent.
using TIEWiaProgressFeedback = std::function<bool(int Percent)>;

// The device manager and its event registrations, made with the object.
// Events arrive on the thread that made it.
class TIEWia : public TObject {
 public:
  explicit TIEWia(TVaradIvIO* Owner);
  ~TIEWia() override;
  // Frees every object of ItemTree and empties it.
  void ClearItems();

  bool OleInitialized = false;
  IWiaDevMgr* DeviceManager = nullptr;
  // The registrations: item created, item deleted, tree updated.
  std::array<IUnknown*, 3> EventObjects{};
  uint8_t LastEvent = 0;
  TNotifyEvent OnDeviceEvent;
  TList ItemTree;  // of owned TObject*; empty in this system
  TIEWiaProgressFeedback ProgressCallback;
  TVaradIvIO* const Owner;

 private:
  std::array<TWiaEventCallBack*, 3> callbacks_{};
};
