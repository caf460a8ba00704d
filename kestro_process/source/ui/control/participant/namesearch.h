// Name search of the side panels' lists: case and accents are ignored, so "nguyen" finds
// "Nguyễn Văn A" and "dung" finds "Dũng" or "Đức Dũng".
#pragma once

#include <QString>

namespace kestro_native {

// Lower case, marks removed, "đ" as "d", runs of white space as one space, trimmed.
QString searchKey(const QString& text);
// An empty query matches every name.
bool nameMatches(const QString& name, const QString& query);

}  // namespace kestro_native
