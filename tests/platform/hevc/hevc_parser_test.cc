/*
 * Feeds byte buffers to the HEVC parser and its bit reader and checks what comes out. Parser tests
 * build a stream, mostly from test::MakeSps, and pass it to Parse, which runs a new parser with a
 * Recorder attached. The parser reports units, warnings and start code offsets through callbacks,
 * and the tests then compare the recorded lists. Broken input is expected to show up as warnings
 * or missing units, never as a crash.
 */
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "platform/hevc/bit_reader.h"
#include "platform/hevc/hevc_parser.h"
#include "tests/platform/hevc/sps_writer.h"

namespace HEVC {
namespace {

class Recorder : public Parser::Consumer {
 public:
  void onNALUnit(std::shared_ptr<NALUnit> unit, const Parser::Info* info) override {
    // Keeping the shared pointer lets the unit outlive the parser, which is gone when Parse
    // returns.
    units.push_back(unit);
    positions.push_back(info->position);
  }
  void onWarning(const std::string& warning, const Parser::Info*, Parser::WarningType type) override {
    warnings.push_back(warning);
    types.push_back(type);
  }
  void onNALUnitOffset(const uint8_t* buffer, size_t offset, size_t length) override {
    offsets.push_back(offset);
    // Kept for comparison only: when Parse is given a temporary vector, this pointer dangles once
    // the full expression ends.
    lastBuffer = buffer;
    lastLength = length;
  }
  std::vector<std::shared_ptr<NALUnit>> units;
  std::vector<size_t> positions;
  std::vector<size_t> offsets;
  std::vector<std::string> warnings;
  std::vector<Parser::WarningType> types;
  const uint8_t* lastBuffer = nullptr;
  size_t lastLength = 0;
};

Recorder Parse(const std::vector<uint8_t>& data, size_t offset = 0) {
  Recorder recorder;
  HevcParserImpl parser;
  // The parser gets a plain pointer to the local recorder. Both live in this function, and no call
  // reaches the recorder after process returns.
  parser.addConsumer(&recorder);
  parser.process(data.data(), data.size(), offset);
  return recorder;
}

TEST(BitReaderTest, ExpGolombCodes) {
  // 1 | 010 | 011 | 00100 | 00101 | 0001000 ...
  test::BitWriter w;
  // A value v is written as v+1 in binary, preceded by one zero fewer than it has bits. 4 becomes
  // 5, 00101; 254 becomes 255 with 7 zeros, 15 bits; 65535 becomes 65536 with 16 zeros, 33 bits,
  // which is more than one 32-bit word.
  for (uint32_t v : {0u, 1u, 2u, 3u, 4u, 7u, 254u, 65535u}) w.ue(v);
  std::vector<uint8_t> bytes = w.finish();
  BitReader reader(bytes.data(), bytes.size());
  for (uint32_t v : {0u, 1u, 2u, 3u, 4u, 7u, 254u, 65535u}) EXPECT_EQ(reader.readUE(), v);
  EXPECT_FALSE(reader.error());
}

TEST(BitReaderTest, ReadingPastTheEndFlagsAnError) {
  const uint8_t zeros[4] = {0, 0, 0, 0};
  BitReader reader(zeros, sizeof(zeros));
  EXPECT_EQ(reader.readUE(), 0u);  // 32 zero bits: no code
  EXPECT_TRUE(reader.error());
  // Reads after an error go on returning 0, so a caller may check error() once after a series of
  // reads.
  EXPECT_EQ(reader.readBits(8), 0u);
  const uint8_t one[1] = {0xff};
  BitReader short_reader(one, 1);
  // Taking exactly the last bit is no error yet; only the next read goes past the end.
  EXPECT_EQ(short_reader.readBits(8), 0xffu);
  EXPECT_EQ(short_reader.readBits(1), 0u);
  EXPECT_TRUE(short_reader.error());
  BitReader empty(nullptr, 0);
  EXPECT_EQ(empty.readUE(), 0u);
  EXPECT_TRUE(empty.error());
}

TEST(BitReaderTest, EmulationPreventionIsRemoved) {
  // A 03 is dropped only after two zeros, and the zero count then starts again. So 00 00 03 03
  // keeps its second 03, and the final 00 03 stays whole because only one zero precedes it. Three
  // of the 13 bytes go.
  const uint8_t data[] = {0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x03, 0x00, 0x03};
  std::vector<uint8_t> rbsp = removeEmulationPrevention(data, sizeof(data));
  EXPECT_EQ(rbsp, (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x03}));
}

TEST(HevcParserTest, ReadsSizeAndConformanceWindow) {
  std::vector<uint8_t> data = test::MakeSps(test::SpsFields());
  Recorder recorder = Parse(data);
  ASSERT_EQ(recorder.units.size(), 1u);
  EXPECT_TRUE(recorder.warnings.empty());
  // Units arrive as the base type. The cast gives null unless the parser built a real SPS, so it
  // doubles as the check that parsing succeeded.
  auto sps = std::dynamic_pointer_cast<SPS>(recorder.units[0]);
  ASSERT_TRUE(sps);
  EXPECT_EQ(sps->header.type, static_cast<uint32_t>(NAL_SPS));
  EXPECT_EQ(sps->pic_width_in_luma_samples, 1920u);
  EXPECT_EQ(sps->pic_height_in_luma_samples, 1088u);
  EXPECT_TRUE(sps->conformance_window_flag);
  // The offset counts chroma rows: 4 times a subHeightC of 2 crops 8 luma rows, which turns 1088
  // coded rows into 1080 visible ones.
  EXPECT_EQ(sps->conf_win_bottom_offset, 4u);
  EXPECT_EQ(sps->general_profile_idc, 1u);
  EXPECT_EQ(sps->general_level_idc, 120u);
  EXPECT_EQ(sps->subHeightC(), 2);
  EXPECT_EQ(recorder.offsets, (std::vector<size_t>{0}));
}

TEST(HevcParserTest, SubLayersAndOtherChromaFormats) {
  // The sub-layer count changes the length of the profile and level data that comes before the
  // picture size. If it were skipped wrongly, width and height would be read from the wrong bits.
  // The chroma format decides the divisors: 0 and 3 give 1x1, 1 gives 2x2, 2 gives 2x1.
  struct Case {
    uint32_t subLayers;
    uint32_t chroma;
    int subWidth;
    int subHeight;
  } cases[] = {{0, 1, 2, 2}, {2, 1, 2, 2}, {6, 0, 1, 1}, {1, 2, 2, 1}, {3, 3, 1, 1}};
  for (const Case& c : cases) {
    test::SpsFields fields;
    fields.maxSubLayersMinus1 = c.subLayers;
    fields.chromaFormatIdc = c.chroma;
    fields.width = 352;
    fields.height = 288;
    fields.window = false;
    Recorder recorder = Parse(test::MakeSps(fields));
    ASSERT_EQ(recorder.units.size(), 1u);
    auto sps = std::dynamic_pointer_cast<SPS>(recorder.units[0]);
    ASSERT_TRUE(sps) << c.subLayers << " " << c.chroma;
    EXPECT_EQ(sps->pic_width_in_luma_samples, 352u);
    EXPECT_EQ(sps->pic_height_in_luma_samples, 288u);
    EXPECT_EQ(sps->subWidthC(), c.subWidth);
    EXPECT_EQ(sps->subHeightC(), c.subHeight);
  }
}

TEST(HevcParserTest, SplitsThreeAndFourByteStartCodes) {
  std::vector<uint8_t> sps = test::MakeSps(test::SpsFields());
  // The unit type sits in bits 1 to 6 of the first header byte: 0x40 gives 32 (VPS), 0x44 gives 34
  // (PPS) and 0x26 gives 19 (IDR). Start code and unit take 4+3 bytes, so the SPS begins at offset
  // 7.
  std::vector<uint8_t> data = {0x00, 0x00, 0x00, 0x01, 0x40, 0x01, 0xAA};  // VPS
  data.insert(data.end(), sps.begin(), sps.end());
  const size_t pps_at = data.size();
  data.insert(data.end(), {0x00, 0x00, 0x01, 0x44, 0x01, 0xBB, 0x00, 0x00});  // PPS, trailing zeros
  const size_t slice_at = data.size();
  data.insert(data.end(), {0x00, 0x00, 0x01, 0x26, 0x01, 0xCC, 0xDD});  // IDR slice
  Recorder recorder = Parse(data);
  ASSERT_EQ(recorder.units.size(), 4u);
  // The zero before the slice's 00 00 01 reads as the first byte of a four-byte start code.
  EXPECT_EQ(recorder.offsets, (std::vector<size_t>{0, 7, pps_at, slice_at - 1}));
  EXPECT_EQ(recorder.units[0]->header.type, static_cast<uint32_t>(NAL_VPS));
  EXPECT_EQ(recorder.units[2]->header.type, static_cast<uint32_t>(NAL_PPS));
  EXPECT_EQ(recorder.units[2]->size, 3u);  // trailing zeros are not part of the unit
  // The size counts the two header bytes and the payload, not the start code: 26 01 CC DD.
  EXPECT_EQ(recorder.units[3]->size, 4u);
  EXPECT_EQ(recorder.units[3]->header.type, static_cast<uint32_t>(NAL_IDR_W_RADL));
  EXPECT_EQ(recorder.lastBuffer, data.data());
  EXPECT_EQ(recorder.lastLength, data.size());
  EXPECT_TRUE(std::dynamic_pointer_cast<SPS>(recorder.units[1]));

  // Starting at an offset skips what lies before it.
  Recorder tail = Parse(data, pps_at);
  // Offsets still count from the start of the buffer, not from the offset passed in.
  EXPECT_EQ(tail.offsets, (std::vector<size_t>{pps_at, slice_at - 1}));
}

TEST(HevcParserTest, BadUnitsGiveWarningsNotCrashes) {
  std::vector<uint8_t> sps = test::MakeSps(test::SpsFields());
  // The cut falls inside the parameter set, after its header. The unit is still delivered, but as
  // a plain NALUnit and with a warning.
  std::vector<uint8_t> truncated(sps.begin(), sps.begin() + 12);
  Recorder recorder = Parse(truncated);
  ASSERT_EQ(recorder.units.size(), 1u);
  EXPECT_FALSE(std::dynamic_pointer_cast<SPS>(recorder.units[0]));
  ASSERT_EQ(recorder.types.size(), 1u);
  EXPECT_EQ(recorder.types[0], Parser::kWarningBadParameterSet);

  // A unit header has two bytes and only one is here, so no unit is delivered at all.
  Recorder tiny = Parse({0x00, 0x00, 0x01, 0x42});
  EXPECT_TRUE(tiny.units.empty());
  ASSERT_EQ(tiny.types.size(), 1u);
  EXPECT_EQ(tiny.types[0], Parser::kWarningTruncatedNALUnit);

  Recorder none = Parse({0x12, 0x34, 0x56});
  EXPECT_TRUE(none.units.empty());
  EXPECT_TRUE(none.offsets.empty());

  HevcParserImpl parser;
  // A null buffer yields 0 even though the stated length is 10.
  EXPECT_EQ(parser.process(nullptr, 10, 0), 0u);
}

TEST(HevcParserTest, SurvivesRandomAndMutatedInput) {
  // The fixed seed gives the same inputs in each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  std::vector<uint8_t> sps = test::MakeSps(test::SpsFields());
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> data = sps;
    if (round % 2) {
      // Odd rounds are noise of 0 to 63 bytes with extra zeros, so that start codes turn up now
      // and then. Even rounds flip bits in a valid SPS.
      data.resize(rng() % 64);
      for (auto& b : data) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
    } else {
      // The first four bytes are left alone so that the parser still finds a unit to read. The cut
      // below keeps between 4 bytes and the full length.
      for (int k = 0; k < 4; ++k) data[4 + rng() % (data.size() - 4)] ^= static_cast<uint8_t>(1u << (rng() % 8));
      data.resize(4 + rng() % (data.size() - 3));
    }
    Recorder recorder = Parse(data);
    // No unit may claim more bytes than the input had. Beyond that, a round passes simply by
    // returning.
    for (const auto& unit : recorder.units) EXPECT_LE(unit->size, data.size());
  }
}

}  // namespace
}  // namespace HEVC
