/*
 * Fills fixed Qt style sheet templates with colours and sizes and puts the caller's selector
 * before each rule. The button sheet joins five such rules, while the two bubble sheets differ in
 * background colour alone.
 */
#include "kestro_process/source/ui/base/stylesheethelpers.h"

namespace kestro_native {

namespace {

// The template starts with the state, so "#ok" and ":hover {" join to "#ok:hover {". The selector
// must be a single one: from "#a, #b" only #b would get the state, and #a would match in every
// state.
QString stateRule(const QString& selector, const char* tmpl, const char* background, const char* text) {
  return selector +
         QString::fromLatin1(tmpl).arg(background, text, "4px", "13px", "600", "11px", "11px");
}

QString bubble(const QString& selector, const char* background) {
  return selector + QString("{ background-color: %1; border-radius: %2; border: none;}").arg(background, "8px");
}

}  // namespace

// Qt lets the later of equally specific rules win, so the order counts: a focused button under the
// mouse keeps the :focus colour #eeeff2, not the hover colour #e1e4ea.
QString greyButtonStyleSheet(const QString& selector) {
  return stateRule(selector,
                   "{ background-color: %1; color: %2; border-radius: %3; font-size: %4; font-weight: %5;\t"
                   "padding-left: %6;\tpadding-right: %7;}",
                   "#eeeff2", "#001a33") +
         stateRule(selector,
                   ":hover { background-color: %1; color: %2; border-radius: %3; font-size: %4; font-weight: %5;\t"
                   "padding-left: %6;\tpadding-right: %7;}",
                   "#e1e4ea", "#001a33") +
         stateRule(selector,
                   ":pressed { background-color: %1; color: %2; border-radius: %3; font-size: %4; font-weight: "
                   "%5;\tpadding-left: %6;\tpadding-right: %7; border: none;}",
                   "#eeeff2", "#001a33") +
         stateRule(selector,
                   ":disabled { background-color: %1; color: %2; border-radius: %3; font-size: %4; font-weight: "
                   "%5;\tpadding-left: %6;\tpadding-right: %7;}",
                   "#eeeff2", "#abb4bc") +
         stateRule(selector,
                   ":focus { background-color: %1; color: %2; border-radius: %3; font-size: %4; font-weight: %5;\t"
                   "padding-left: %6;\tpadding-right: %7; border: none; outline: none;}",
                   "#eeeff2", "#001a33");
}

QString ownMessageBubbleStyleSheet(const QString& selector) { return bubble(selector, "#e5efff"); }

QString otherMessageBubbleStyleSheet(const QString& selector) { return bubble(selector, "#f4f5f7"); }

}  // namespace kestro_native
