/*
 * Copies text in one forward scan and puts a fixed marker in place of values whose member name
 * looks secret. A quoted string followed by a colon counts as a name; other text is copied
 * through. The scan helpers return positions no greater than the text size, so cut-off input ends
 * the loop normally.
 */
#include "rora/common/redact.h"

#include <cctype>

namespace rora {

bool isSecretMemberName(const std::string& name) {
  std::string lower;
  lower.reserve(name.size());
  for (char c : name) lower.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
  static const char* const kParts[] = {"secret", "password", "passwd", "token", "session"};
  for (const char* part : kParts)
    if (lower.find(part) != std::string::npos) return true;
  // Matches "key" only as an ending: "apiKey" is secret, "keyboard" is not.
  return lower.size() >= 3 && lower.compare(lower.size() - 3, 3, "key") == 0;
}

namespace {

// End of the quoted string that starts at `open` (one past the closing quote, or the text's end).
size_t stringEnd(const std::string& text, size_t open) {
  size_t i = open + 1;
  while (i < text.size()) {
    // Steps over the escaped character, so \" does not end the string.
    if (text[i] == '\\') {
      i += 2;
      continue;
    }
    if (text[i] == '"') return i + 1;
    ++i;
  }
  return text.size();
}

size_t skipSpace(const std::string& text, size_t i) {
  while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

}  // namespace

std::string redactSecrets(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      out.push_back(text[i++]);
      continue;
    }
    const size_t end = stringEnd(text, i);
    out.append(text, i, end - i);
    const size_t colon = skipSpace(text, end);
    if (colon >= text.size() || text[colon] != ':') {
      i = end;
      continue;
    }
    const std::string name = end - i >= 2 ? text.substr(i + 1, end - i - 2) : std::string();
    const size_t value = skipSpace(text, colon + 1);
    out.append(text, end, value - end);
    i = value;
    // The scan resumes at the value, not behind it, so names nested inside it are still examined.
    if (!isSecretMemberName(name) || value >= text.size()) continue;
    if (text[value] == '{' || text[value] == '[') continue;
    size_t valueEnd;
    if (text[value] == '"') {
      valueEnd = stringEnd(text, value);
    } else {
      valueEnd = value;
      while (valueEnd < text.size() && text[valueEnd] != ',' && text[valueEnd] != '}' && text[valueEnd] != ']' &&
             !isspace(static_cast<unsigned char>(text[valueEnd])))
        ++valueEnd;
    }
    // The marker is quoted even for numbers: "token":123 becomes "token":"***".
    out += "\"***\"";
    i = valueEnd;
  }
  return out;
}

}  // namespace rora
