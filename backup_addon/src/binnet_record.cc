#include "backup_addon/src/binnet_record.h"

#include <vector>

#include "backup_addon/src/binnet_buffer.h"

namespace dbbridge {
namespace {

enum class Kind { kInt32, kInt64, kString };

struct Field {
  uint32_t id;
  const char* name;
  Kind kind;
};

const Field kPropertyFields[] = {
    {30, "size", Kind::kInt32}, {31, "subType", Kind::kInt32}, {32, "type", Kind::kInt32},
    {33, "ext", Kind::kString}, {34, "color", Kind::kInt32},
};

const Field kLinkFields[] = {
    {40, "type", Kind::kString},      {41, "catId", Kind::kInt32},   {42, "id", Kind::kInt32},
    {43, "extInfo", Kind::kString},   {44, "childNumber", Kind::kInt32},
    {45, "action", Kind::kString},    {46, "params", Kind::kString}, {47, "title", Kind::kString},
    {48, "href", Kind::kString},      {49, "thumb", Kind::kString},
    {50, "description", Kind::kString}, {66, "remains", Kind::kString},
};

const Field kQuoteFields[] = {
    {80, "ownerId", Kind::kInt32},    {81, "cliMsgId", Kind::kInt64},
    {82, "globalMsgId", Kind::kInt64}, {83, "cliMsgType", Kind::kInt32},
    {84, "ts", Kind::kInt64},         {85, "ttl", Kind::kInt64},
    {86, "msg", Kind::kString},       {87, "attach", Kind::kString},
    {88, "fromD", Kind::kString},     {90, "quoteStatus", Kind::kString},
};

const Field kMentionFields[] = {
    {100, "type", Kind::kInt32}, {101, "uid", Kind::kInt32},
    {102, "pos", Kind::kInt32},  {103, "len", Kind::kInt32},
};

template <size_t N>
const Field* findField(const Field (&fields)[N], uint32_t id) {
  for (const Field& f : fields)
    if (f.id == id) return &f;
  return nullptr;
}

// Walks the record's ids in order and sets each known field from the first entry of its id.
template <size_t N>
void fillObject(const BinNetBuffer& record, const Field (&fields)[N], Napi::Object object) {
  Napi::Env env = object.Env();
  for (uint32_t id : record.ids()) {
    const Field* f = findField(fields, id);
    if (f == nullptr) continue;
    switch (f->kind) {
      case Kind::kInt32: {
        int32_t v = 0;
        record.readInt32(id, v);
        object.Set(f->name, Napi::Number::New(env, v));
        break;
      }
      case Kind::kInt64: {
        int64_t v = 0;
        record.readInt64(id, v);
        object.Set(f->name, Napi::Number::New(env, static_cast<double>(v)));
        break;
      }
      case Kind::kString: {
        std::string v = record.readString(id);
        object.Set(f->name, Napi::String::New(env, v.data(), v.size()));
        break;
      }
    }
  }
}

const uint8_t* bytesOf(const std::string& value) {
  return reinterpret_cast<const uint8_t*>(value.data());
}

template <size_t N>
Napi::Object nestedObject(Napi::Env env, const std::string& value, const Field (&fields)[N]) {
  BinNetBuffer nested;
  nested.parse(bytesOf(value), value.size());
  Napi::Object object = Napi::Object::New(env);
  fillObject(nested, fields, object);
  return object;
}

}  // namespace

bool parseLinkObject(const uint8_t* bytes, size_t count, Napi::Object object) {
  BinNetBuffer link;
  if (!link.parse(bytes, count)) return false;
  fillObject(link, kLinkFields, object);
  return true;
}

int parseBinNetRecord(const uint8_t* bytes, size_t count, Napi::Object answer) {
  BinNetBuffer outer;
  if (!outer.parse(bytes, count)) return -1;
  Napi::Env env = answer.Env();
  Napi::Object data = Napi::Object::New(env);
  answer.Set("dataSource", Napi::Number::New(env, 1));
  answer.Set("data", data);

  std::vector<Napi::Object> mentions;
  for (uint32_t id : outer.ids()) {
    switch (id) {
      case 5:
        data.Set("property", nestedObject(env, outer.readString(5), kPropertyFields));
        break;
      case 6: {
        Napi::Array attachs = Napi::Array::New(env);
        uint32_t index = 0;
        for (const BinNetBuffer::Entry* e : outer.entriesOf(6)) {
          if (e->value.empty()) continue;
          Napi::Object link = Napi::Object::New(env);
          parseLinkObject(bytesOf(e->value), e->value.size(), link);
          attachs.Set(index++, link);
        }
        data.Set("attachs", attachs);
        break;
      }
      case 7:
        data.Set("quote", nestedObject(env, outer.readString(7), kQuoteFields));
        break;
      case 8:
        if (!mentions.empty()) break;
        for (const BinNetBuffer::Entry* e : outer.entriesOf(8))
          mentions.push_back(nestedObject(env, e->value, kMentionFields));
        break;
      default:
        break;
    }
  }
  if (!mentions.empty()) {
    Napi::Array list = Napi::Array::New(env, mentions.size());
    for (size_t i = 0; i < mentions.size(); ++i) list.Set(static_cast<uint32_t>(i), mentions[i]);
    data.Set("mentions", list);
  }
  return 0;
}

}  // namespace dbbridge
