// The device manager object and its event callback.
#include "imaging/io/iewia.h"

// Connects device events to a TIEWia. Its constructor asks COM for the device manager and
// registers one callback object per event; a callback that recognises the event stores its code in
// LastEvent and then fires OnDeviceEvent. Callbacks are reference counted and can outlive the
// TIEWia, so the destructor cuts their back pointer before releasing them.
TWiaEventCallBack::TWiaEventCallBack(TIEWia* AWia) : Wia(AWia) {}

HRESULT TWiaEventCallBack::QueryInterface(const IID& Iid, void** Object) {
  if (!Object) return E_POINTER;
  if (Iid == IID_IUnknown || Iid == IID_IWiaEventCallback) {
    *Object = static_cast<IWiaEventCallback*>(this);
    // The pointer handed out carries its own reference, which the caller must release.
    AddRef();
    return S_OK;
  }
  *Object = nullptr;
  return E_NOINTERFACE;
}

ULONG TWiaEventCallBack::AddRef() { return ++refs_; }

ULONG TWiaEventCallBack::Release() {
  // Kept in a local because refs_ is gone after the delete.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT TWiaEventCallBack::ImageEventCallback(const GUID* EventGUID, BSTR, BSTR, BSTR, DWORD, BSTR, ULONG*, ULONG) {
  if (!Wia || !EventGUID) return S_OK;
  uint8_t event = 0;
  if (*EventGUID == WIA_EVENT_TREE_UPDATED)
    event = IEWiaTreeUpdated;
  else if (*EventGUID == WIA_EVENT_ITEM_CREATED)
    event = IEWiaItemCreated;
  else if (*EventGUID == WIA_EVENT_ITEM_DELETED)
    event = IEWiaItemDeleted;
  if (event == 0) return S_OK;
  Wia->LastEvent = event;
  if (Wia->OnDeviceEvent) Wia->OnDeviceEvent(Wia);
  return S_OK;
}

// ---------------------------------------------------------------------------

TIEWia::TIEWia(TVaradIvIO* AOwner) : Owner(AOwner) {
  // S_FALSE, meaning OLE was already initialised on this thread, also counts as success and still
  // needs its matching OleUninitialize.
  OleInitialized = SUCCEEDED(OleInitialize(nullptr));
  void* manager = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_WiaDevMgr, nullptr, CLSCTX_LOCAL_SERVER, IID_IWiaDevMgr, &manager)))
    DeviceManager = static_cast<IWiaDevMgr*>(manager);
  // Without the service there is nothing to register with, and nothing to report.
  if (!DeviceManager) return;
  const GUID* events[3] = {&WIA_EVENT_ITEM_CREATED, &WIA_EVENT_ITEM_DELETED, &WIA_EVENT_TREE_UPDATED};
  for (size_t i = 0; i < 3; ++i) {
    callbacks_[i] = new TWiaEventCallBack(this);
    DeviceManager->RegisterEventCallbackInterface(0, nullptr, events[i], callbacks_[i], &EventObjects[i]);
  }
}

TIEWia::~TIEWia() {
  // A callback the service still holds must not reach this object once it is gone.
  for (TWiaEventCallBack*& callback : callbacks_) {
    if (!callback) continue;
    callback->Wia = nullptr;
    // Gives back only the creator's reference; the callback lives on while others hold one.
    callback->Release();
    callback = nullptr;
  }
  for (IUnknown*& registration : EventObjects) {
    if (registration) registration->Release();
    registration = nullptr;
  }
  if (DeviceManager) DeviceManager->Release();
  DeviceManager = nullptr;
  ClearItems();
  // Comes last, since the interface releases above still need COM running.
  if (OleInitialized) OleUninitialize();
}

void TIEWia::ClearItems() {
  for (void* item : ItemTree.Items()) delete static_cast<TObject*>(item);
  ItemTree.Clear();
}
