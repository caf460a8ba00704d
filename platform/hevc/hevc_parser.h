// HEVC Annex-B parser: splits a byte stream into NAL units and reads sequence parameter sets as
// far as the picture size, conformance window and bit depths. Results go to registered consumers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace HEVC {

enum NALUnitType {
  NAL_TRAIL_N = 0,
  NAL_TRAIL_R = 1,
  NAL_BLA_W_LP = 16,
  NAL_BLA_W_RADL = 17,
  NAL_BLA_N_LP = 18,
  NAL_IDR_W_RADL = 19,
  NAL_IDR_N_LP = 20,
  NAL_CRA_NUT = 21,
  NAL_VPS = 32,
  NAL_SPS = 33,
  NAL_PPS = 34,
  NAL_AUD = 35,
  NAL_EOS = 36,
  NAL_EOB = 37,
  NAL_FD = 38,
  NAL_SEI_PREFIX = 39,
  NAL_SEI_SUFFIX = 40,
};

struct NALHeader {
  uint32_t type = 0;
  uint32_t layerId = 0;
  uint32_t temporalIdPlus1 = 0;
};

class NALUnit {
 public:
  explicit NALUnit(const NALHeader& header) : header(header) {}
  virtual ~NALUnit() = default;

  NALHeader header;
  // Payload size in bytes (header included, start code excluded).
  size_t size = 0;
};

// Sequence parameter set, read as far as the bit depths.
class SPS : public NALUnit {
 public:
  explicit SPS(const NALHeader& header) : NALUnit(header) {}

  uint32_t sps_video_parameter_set_id = 0;
  uint32_t sps_max_sub_layers_minus1 = 0;
  uint32_t general_profile_idc = 0;
  uint32_t general_level_idc = 0;
  uint32_t sps_seq_parameter_set_id = 0;
  uint32_t chroma_format_idc = 0;
  bool separate_colour_plane_flag = false;
  uint32_t pic_width_in_luma_samples = 0;
  uint32_t pic_height_in_luma_samples = 0;
  bool conformance_window_flag = false;
  uint32_t conf_win_left_offset = 0;
  uint32_t conf_win_right_offset = 0;
  uint32_t conf_win_top_offset = 0;
  uint32_t conf_win_bottom_offset = 0;
  uint32_t bit_depth_luma_minus8 = 0;
  uint32_t bit_depth_chroma_minus8 = 0;

  // Conformance window units in luma samples (1 or 2 by chroma format).
  int subWidthC() const;
  int subHeightC() const;
};

class Parser {
 public:
  // Where the reported NAL unit starts in the processed buffer (its start code).
  struct Info {
    size_t position = 0;
  };

  enum WarningType {
    kWarningTruncatedNALUnit,
    kWarningForbiddenBit,
    kWarningBadParameterSet,
  };

  class Consumer {
   public:
    virtual ~Consumer() = default;
    // One parsed NAL unit (an SPS object for sequence parameter sets).
    virtual void onNALUnit(std::shared_ptr<NALUnit> unit, const Info* info) = 0;
    virtual void onWarning(const std::string& warning, const Info* info, WarningType type) = 0;
    // `offset` is where the NAL unit's start code begins in `buffer` of `length` bytes.
    virtual void onNALUnitOffset(const uint8_t* buffer, size_t offset, size_t length) = 0;
  };

  virtual ~Parser() = default;
  virtual void addConsumer(Consumer* consumer) = 0;
  virtual void releaseConsumer(Consumer* consumer) = 0;
  // Parses data[offset, size). Returns the number of bytes consumed from `offset`.
  virtual size_t process(const uint8_t* data, size_t size, size_t offset = 0) = 0;
};

class HevcParserImpl : public Parser {
 public:
  HevcParserImpl() = default;
  ~HevcParserImpl() override = default;

  void addConsumer(Consumer* consumer) override;
  void releaseConsumer(Consumer* consumer) override;
  size_t process(const uint8_t* data, size_t size, size_t offset = 0) override;

 private:
  void handleNALUnit(const uint8_t* buffer, size_t buffer_size, size_t start_code_offset,
                     size_t payload_offset, size_t payload_end);
  std::shared_ptr<SPS> parseSPS(const NALHeader& header, const uint8_t* payload, size_t size,
                                std::string& error);
  void warn(const std::string& text, const Info& info, WarningType type);

  std::vector<Consumer*> consumers_;
};

}  // namespace HEVC
