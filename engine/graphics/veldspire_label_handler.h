// MLabelHandler: the sink that receives drawn label content instead of the
// map bitmap while the map drawing routes its labels to a label handler.
#pragma once

namespace VeldspireCore {

class BitmapView;
class Point;

class MLabelHandler {
 public:
  virtual ~MLabelHandler() = default;
  // Receives a bitmap of drawn label content and the pixel of the map where
  // its top-left corner belongs. The bitmap is valid during the call only.
  virtual void operator()(const BitmapView& bitmap, const Point& topLeft) = 0;

 protected:
  MLabelHandler() = default;
  MLabelHandler(const MLabelHandler&) = default;
  MLabelHandler& operator=(const MLabelHandler&) = default;
};

}  // namespace VeldspireCore
