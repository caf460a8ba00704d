#include "platform/hevc/hevc_parser.h"

#include <algorithm>

#include "platform/hevc/bit_reader.h"

namespace HEVC {
namespace {

// Position of the next 00 00 01 at or after `from`, or `size` when none.
size_t findStartCode(const uint8_t* data, size_t size, size_t from) {
  for (size_t i = from; i + 2 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
  }
  return size;
}

void skipProfileTierLevel(BitReader& reader, uint32_t max_sub_layers_minus1, SPS& sps) {
  reader.skipBits(2 + 1);  // general_profile_space, general_tier_flag
  sps.general_profile_idc = reader.readBits(5);
  reader.skipBits(32);  // general_profile_compatibility_flag[32]
  reader.skipBits(4);   // progressive, interlaced, non-packed, frame-only
  reader.skipBits(43);  // constraint flags
  reader.skipBits(1);   // general_inbld_flag / reserved
  sps.general_level_idc = reader.readBits(8);
  bool profile_present[8] = {};
  bool level_present[8] = {};
  for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
    profile_present[i] = reader.readFlag();
    level_present[i] = reader.readFlag();
  }
  if (max_sub_layers_minus1 > 0) {
    for (uint32_t i = max_sub_layers_minus1; i < 8; ++i) reader.skipBits(2);
  }
  for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
    if (profile_present[i]) reader.skipBits(88);
    if (level_present[i]) reader.skipBits(8);
  }
}

}  // namespace

int SPS::subWidthC() const {
  return (chroma_format_idc == 1 || chroma_format_idc == 2) && !separate_colour_plane_flag ? 2 : 1;
}

int SPS::subHeightC() const {
  return chroma_format_idc == 1 && !separate_colour_plane_flag ? 2 : 1;
}

void HevcParserImpl::addConsumer(Consumer* consumer) {
  if (consumer && std::find(consumers_.begin(), consumers_.end(), consumer) == consumers_.end()) {
    consumers_.push_back(consumer);
  }
}

void HevcParserImpl::releaseConsumer(Consumer* consumer) {
  consumers_.erase(std::remove(consumers_.begin(), consumers_.end(), consumer), consumers_.end());
}

size_t HevcParserImpl::process(const uint8_t* data, size_t size, size_t offset) {
  if (!data || offset >= size) return 0;
  size_t code = findStartCode(data, size, offset);
  while (code < size) {
    const size_t payload = code + 3;
    // A zero byte before 00 00 01 belongs to a four-byte start code.
    const size_t start = (code > offset && data[code - 1] == 0) ? code - 1 : code;
    const size_t next = findStartCode(data, size, payload);
    size_t end = next;
    // trailing_zero_8bits and the leading zero of a following four-byte start code
    while (end > payload && data[end - 1] == 0) --end;
    handleNALUnit(data, size, start, payload, end);
    code = next;
  }
  return size - offset;
}

void HevcParserImpl::warn(const std::string& text, const Info& info, WarningType type) {
  for (Consumer* consumer : consumers_) consumer->onWarning(text, &info, type);
}

void HevcParserImpl::handleNALUnit(const uint8_t* buffer, size_t buffer_size, size_t start_code_offset,
                                   size_t payload_offset, size_t payload_end) {
  Info info;
  info.position = start_code_offset;
  for (Consumer* consumer : consumers_) consumer->onNALUnitOffset(buffer, start_code_offset, buffer_size);

  const size_t size = payload_end > payload_offset ? payload_end - payload_offset : 0;
  if (size < 2) {
    warn("NAL unit shorter than its header", info, kWarningTruncatedNALUnit);
    return;
  }
  const uint8_t* payload = buffer + payload_offset;
  if (payload[0] & 0x80) warn("forbidden_zero_bit is set", info, kWarningForbiddenBit);
  NALHeader header;
  header.type = (payload[0] >> 1) & 0x3f;
  header.layerId = ((payload[0] & 1u) << 5) | (payload[1] >> 3);
  header.temporalIdPlus1 = payload[1] & 7u;

  std::shared_ptr<NALUnit> unit;
  if (header.type == NAL_SPS) {
    std::string error;
    std::shared_ptr<SPS> sps = parseSPS(header, payload, size, error);
    if (!sps) {
      warn("bad sequence parameter set: " + error, info, kWarningBadParameterSet);
      unit = std::make_shared<NALUnit>(header);
    } else {
      unit = sps;
    }
  } else {
    unit = std::make_shared<NALUnit>(header);
  }
  unit->size = size;
  for (Consumer* consumer : consumers_) consumer->onNALUnit(unit, &info);
}

std::shared_ptr<SPS> HevcParserImpl::parseSPS(const NALHeader& header, const uint8_t* payload, size_t size,
                                              std::string& error) {
  std::vector<uint8_t> rbsp = removeEmulationPrevention(payload + 2, size - 2);
  BitReader reader(rbsp.data(), rbsp.size());
  auto sps = std::make_shared<SPS>(header);
  sps->sps_video_parameter_set_id = reader.readBits(4);
  sps->sps_max_sub_layers_minus1 = reader.readBits(3);
  if (sps->sps_max_sub_layers_minus1 > 6) {
    error = "sps_max_sub_layers_minus1 out of range";
    return nullptr;
  }
  reader.skipBits(1);  // sps_temporal_id_nesting_flag
  skipProfileTierLevel(reader, sps->sps_max_sub_layers_minus1, *sps);
  sps->sps_seq_parameter_set_id = reader.readUE();
  sps->chroma_format_idc = reader.readUE();
  if (sps->sps_seq_parameter_set_id > 15 || sps->chroma_format_idc > 3) {
    error = "parameter set id or chroma format out of range";
    return nullptr;
  }
  if (sps->chroma_format_idc == 3) sps->separate_colour_plane_flag = reader.readFlag();
  sps->pic_width_in_luma_samples = reader.readUE();
  sps->pic_height_in_luma_samples = reader.readUE();
  sps->conformance_window_flag = reader.readFlag();
  if (sps->conformance_window_flag) {
    sps->conf_win_left_offset = reader.readUE();
    sps->conf_win_right_offset = reader.readUE();
    sps->conf_win_top_offset = reader.readUE();
    sps->conf_win_bottom_offset = reader.readUE();
  }
  sps->bit_depth_luma_minus8 = reader.readUE();
  sps->bit_depth_chroma_minus8 = reader.readUE();
  if (reader.error()) {
    error = "truncated";
    return nullptr;
  }
  if (sps->pic_width_in_luma_samples == 0 || sps->pic_height_in_luma_samples == 0) {
    error = "zero picture size";
    return nullptr;
  }
  return sps;
}

}  // namespace HEVC
