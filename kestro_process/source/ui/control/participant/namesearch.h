// Name search and name order of the contact and invite lists: Vietnamese diacritics and case
// are ignored, so "nguyen" finds "Nguyễn Văn A" and "ĐẠT" finds both "Đạt" and "dat".
#pragma once

#include <QString>

namespace kestro_native {

// The accent-folded, lower-cased text: the search and sort key of a name.
QString searchKey(const QString& text);
// Every word of `query` (split at spaces) occurs in `name`, in any order; a query of no words
// matches every name.
bool nameMatches(const QString& name, const QString& query);

}  // namespace kestro_native
