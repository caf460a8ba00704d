// What the meeting windows and the chat ask of the meeting process root. Only the operations
// the link's users need so far.
#pragma once

namespace kestro_native {

class ARequestListener;
class RequestBase;

class YUiEventCallback {
 public:
  virtual ~YUiEventCallback() = default;
  // Sends a request built by the UI through the link; the callee owns it from then on.
  virtual void OnUiSendRequest(RequestBase* request) = 0;
  // Asks for the room information (request 2065) of the current room, answered to `listener`.
  virtual void OnUiRequestRoomInfo(ARequestListener* listener) = 0;
};

}  // namespace kestro_native
