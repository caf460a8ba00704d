/*
 * Gives the shared name-check popup its own four text keys and, on confirmation, sends the
 * participant's id and the ban flag to the rest of the program through SignalSender's
 * actionBanShareScreen.
 */
#include "kestro_process/source/ui/control/hosttransfer/popupbansharescreen.h"

#include "kestro_process/source/kestro_process/signalsender.h"

namespace kestro_native {

namespace {
constexpr YNameCheckPopup::Texts kTexts{176, 177, 178, 179};
}  // namespace

QString PopupBanShareScreen::labelText(const QString& name, const QFont& font) {
  return YNameCheckPopup::labelText(kTexts.label, name, font);
}

PopupBanShareScreen::PopupBanShareScreen(const QString& participant, int id, QWidget* parent)
    : YNameCheckPopup(participant, id, kTexts, parent) {}

void PopupBanShareScreen::confirmed(bool ban) {
  emit SignalSender::instance()->actionBanShareScreen(participantId(), ban);
}

}  // namespace kestro_native
