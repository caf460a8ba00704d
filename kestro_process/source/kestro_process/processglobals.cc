/*
 * Folds Vietnamese letters through a small table: each group lists the accented forms of one base
 * letter in both cases, and a linear search per character finds the group.
 */
#include "kestro_process/source/kestro_process/processglobals.h"

namespace kestro_native {

namespace {

struct AccentGroup {
  const char16_t* letters;
  char16_t base;
};

const AccentGroup kAccentGroups[] = {
    {u"áàảãạăắằẳẵặâấầẩẫậÁÀẢÃẠĂẮẰẲẴẶÂẤẦẨẪẬ", u'a'},
    {u"đĐ", u'd'},
    {u"éèẻẽẹêếềểễệÉÈẺẼẸÊẾỀỂỄỆ", u'e'},
    {u"íìỉĩịÍÌỈĨỊ", u'i'},
    {u"óòỏõọôốồổỗộơớờởỡợÓÒỎÕỌÔỐỒỔỖỘƠỚỜỞỠỢ", u'o'},
    {u"úùủũụưứừửữựÚÙỦŨỤƯỨỪỬỮỰ", u'u'},
    {u"ýỳỷỹỵÝỲỶỸỴ", u'y'},
};

}  // namespace

QString foldAccents(const QString& text) {
  QString out = text;
  for (int i = 0; i < out.size(); ++i) {
    const char16_t c = out[i].unicode();
    for (const AccentGroup& group : kAccentGroups) {
      bool hit = false;
      for (const char16_t* p = group.letters; *p; ++p)
        if (*p == c) {
          hit = true;
          break;
        }
      if (hit) {
        // Only listed letters change, so case survives elsewhere: "ĐỖ D" becomes "do D".
        out[i] = QChar(group.base);
        break;
      }
    }
  }
  return out;
}

}  // namespace kestro_native
