// Blanking of secrets in texts that are about to be logged.
#pragma once

#include <string>

namespace rora {

// True for member names that carry keys or session identities: names ending in "key" and names
// containing "secret", "password", "passwd", "token" or "session" (case-insensitive).
bool isSecretMemberName(const std::string& name);

// `text` with the value of every secret member replaced by "***". Works on broken JSON as well:
// the text is scanned for quoted names followed by ':', nothing is parsed. Objects and arrays under
// a secret name are scanned member by member instead of being blanked.
std::string redactSecrets(const std::string& text);

}  // namespace rora
