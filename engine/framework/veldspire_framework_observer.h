// MFrameworkObserver: what a framework tells the objects that registered
// with it (tile servers, legends, the GPU renderer): changes of its view,
// map data, style, layers and notices, the events of its navigator, and
// that it is being destroyed. A framework holds its observers by weak
// pointer: an observer's lifetime is its owner's business.
#pragma once

#include "routing/veldspire_navigator_observer.h"

namespace VeldspireCore {

// Every operation does nothing by default; an observer overrides what it
// needs. Each is called on the thread that made the change (the map change
// of an asynchronous load on the loader's thread, navigator events on the
// routing thread), so an observer that touches thread-bound objects hands
// the work over to their thread.
class MFrameworkObserver : public MNavigatorObserver {
 public:
  virtual void OnViewChange() {}
  virtual void OnMapChange() {}
  virtual void OnStyleChange() {}
  virtual void OnLayerChange() {}
  virtual void OnNoticeChange() {}
  // The framework is being destroyed: the first step of its destructor.
  virtual void OnFrameworkDestroyed() {}
};

}  // namespace VeldspireCore
