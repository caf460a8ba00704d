// The video render interfaces shared by the engine's frame path and the call windows: how a view
// reports back to its owner, and the raw 32-bit frame record the engine hands to a view.
#pragma once

#include <cstdint>

namespace rora_call {

// A render view's reports to its owner. Ids: 1 the local view, 2 the one-to-one partner, any
// other value a group participant.
class RenderWidgetCallback {
 public:
  virtual void OnRepaintRenderWidget(int id) = 0;
  virtual void OnClickRenderWidget(int id) = 0;
  // Called on the frame thread.
  virtual void OnSetSizeRenderWidget(int id, int width, int height) = 0;

 protected:
  ~RenderWidgetCallback() = default;
};

// A picture of 32-bit pixels (memory order B, G, R, A) owned by the engine. A view copies
// `stride` x `height` bytes from `data` before its render call returns, so the record only has
// to stay valid for the duration of that call.
struct RawVideoFrame {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row
  const uint8_t* data = nullptr;
};

}  // namespace rora_call
