// Style sheets of the side panels built from fixed templates: the grey push button with its five
// states and the two chat-bubble backgrounds. Each takes the selector to style.
#pragma once

#include <QString>

namespace kestro_native {

QString greyButtonStyleSheet(const QString& selector);
QString ownMessageBubbleStyleSheet(const QString& selector);
QString otherMessageBubbleStyleSheet(const QString& selector);

}  // namespace kestro_native
