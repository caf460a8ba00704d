#include "kestro_process/source/ui/control/chat/chatresources.h"

#include <QtGlobal>

static void registerChatResources() { Q_INIT_RESOURCE(chat); }

namespace kestro_native {

void initChatResources() {
  static const bool done = (registerChatResources(), true);
  (void)done;
}

}  // namespace kestro_native
