/*
 * Supplies a name-check popup with its four texts and passes the confirmed choice, ban included,
 * to the shared SignalSender as actionKickout.
 */
#include "kestro_process/source/ui/control/popups/popupkickout.h"

#include "kestro_process/source/kestro_process/signalsender.h"

namespace kestro_native {

PopupKickout::PopupKickout(const QString& name, int userId, QWidget* parent)
    : YNameCheckPopup(name, userId, Texts{172, 173, 174, 175}, parent) {}

void PopupKickout::confirmed(bool ban) { emit SignalSender::instance()->actionKickout(participantId(), ban); }

}  // namespace kestro_native
