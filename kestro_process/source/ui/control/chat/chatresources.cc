/*
 * Registers the icon resources once per process, on the first initChatResources() call.
 */
#include "kestro_process/source/ui/control/chat/chatresources.h"

#include <QtGlobal>

#include "kestro_process/source/ui/kit/kittimer.h"

// Q_INIT_RESOURCE must not be expanded inside a namespace, hence this function at global scope.
static void registerChatResources() { Q_INIT_RESOURCE(chat); }

namespace kestro_native {

void initChatResources() {
  static const bool done = (initKitResources(), registerChatResources(), true);
  (void)done;
}

}  // namespace kestro_native
