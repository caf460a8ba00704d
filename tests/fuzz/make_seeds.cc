// Writes the seed inputs of the fuzz targets, made with the project's own builders, into
// <folder>/<target>/ (normally tests/fuzz/seeds). Run after a change of a wire format:
//   build/tests/fuzz/fuzz_make_seeds tests/fuzz/seeds
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "orlix_call_process/yipc/ycrytomessage.h"
#include "platform/media/rtp_fragmentation_header.h"
#include "platform/rtp/rtp_format.h"
#include "rora/network/packet_capture.h"
#include "rora/network/yrtp_packet.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"
#include "tests/fuzz/rtp/rtp_fuzz_ids.h"
#include "tests/support/video/hevc_sps_writer.h"
#include "tests/support/rtp/rtp_traffic.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Builds sample inputs in memory and writes each one as a file in its target's folder under this
// root, which main sets before any seed is made. The RTP part records synthetic traffic once and
// shares it with the YRTP and capture seeds; the pipe and binary record parts stand on their own.
// Every seed goes through write(), which replaces a file of the same name but removes no others,
// so a seed that is renamed here leaves its old file behind. The layouts must stay in step with
// what each target reads from its input.
fs::path g_root;

// Creates the folder and its parents when needed. Binary mode keeps the bytes as they are, and an
// empty list gives an empty file.
void write(const std::string& target, const std::string& name, const Bytes& bytes) {
  const fs::path dir = g_root / target;
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }
// Least significant byte first, as in the YRTP headers and TCP frames: 0x01020304 becomes 04 03 02
// 01.
void le32(Bytes& to, uint32_t v) {
  for (int i = 0; i < 4; ++i) to.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Most significant byte first, as in the binary message records: 0x01020304 becomes 01 02 03 04.
void be32(Bytes& to, uint32_t v) {
  for (int i = 3; i >= 0; --i) to.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The length goes in as the room in the buffer, 1500 bytes, and is then used as the size of the
// packet. A packet that can't be serialized gives an empty list.
Bytes encode(const rora::YRTPPacket& p) {
  Bytes out(1500);
  uint32_t length = static_cast<uint32_t>(out.size());
  if (!p.serialize(out.data(), length)) return {};
  out.resize(length);
  return out;
}

// ---- YRTP

struct NamedPacket {
  std::string name;
  Bytes bytes;
};

// Collects packets serialized from the program's own setters, then received kinds written byte by
// byte. The traffic must hold at least two audio and two RTCP packets and one video packet, since
// they are taken by index without a check.
std::vector<NamedPacket> yrtpPackets(const testing_support::RtpTraffic& traffic) {
  std::vector<NamedPacket> out;
  // Each packet starts out fresh, so no field carries over from the one before. One that fails to
  // encode is left out instead of becoming an empty seed.
  auto built = [&out](const std::string& name, auto fill) {
    rora::YRTPPacketPtr p = rora::YRTPPacket::create();
    fill(*p);
    Bytes b = encode(*p);
    if (!b.empty()) out.push_back({name, b});
  };
  built("echo_request", [](rora::YRTPPacket& p) { p.setEchoRequest(7, "1700000000123"); });
  built("p2p_request10", [](rora::YRTPPacket& p) { p.setP2pRequest10(11, 22, 3, "{\"candidates\":[]}"); });
  built("group_list12", [](rora::YRTPPacket& p) { p.setGroupListRequest12(11, 22, 4, "[1,2,3]"); });
  built("direct_binding_request", [](rora::YRTPPacket& p) { p.setDirectControl1(true, 99, 1, 2); });
  built("direct_binding_response", [](rora::YRTPPacket& p) { p.setDirectControl2(false, 99, 2, 2, "10.0.0.2:4000"); });
  built("direct_binding_ack", [](rora::YRTPPacket& p) { p.setDirectControl3(true, 99, 3, 2, "ok"); });
  built("direct_echo_request", [](rora::YRTPPacket& p) { p.setDirectControl4(true, 99, 1, 5, "1700000000456"); });
  built("direct_echo_response", [](rora::YRTPPacket& p) { p.setDirectControl4(false, 99, 2, 5, "1700000000456"); });
  built("direct_path", [](rora::YRTPPacket& p) { p.setDirectControl5(true, 99, 1, 6); });
  built("direct_audio_rtp", [&](rora::YRTPPacket& p) {
    p.setAudioMedia(true, 99, 5, true, false);
    p.setPayload(traffic.audio[0].data(), traffic.audio[0].size());
  });
  built("direct_video_rtcp", [&](rora::YRTPPacket& p) {
    p.setVideoMedia(false, 99, 5, true, true);
    p.setPayload(traffic.rtcp[0].data(), traffic.rtcp[0].size());
  });
  // Received kinds (the program never encodes them): header fields written by hand.
  auto header = [](uint8_t type, uint16_t cmd, uint8_t sub) {
    Bytes b = {type, 1};
    // The four words get the values 1 to 4, so user is 3 and token is 4. With the two bytes before
    // them, the 16-bit command and the sub byte, the header is 21 bytes long.
    for (int i = 0; i < 4; ++i) le32(b, static_cast<uint32_t>(i + 1));  // reserved, seq, userId, token
    b.push_back(static_cast<uint8_t>(cmd));
    b.push_back(static_cast<uint8_t>(cmd >> 8));
    b.push_back(sub);
    return b;
  };
  Bytes r = header(rora::kYRTPResponse, rora::kYRTPCmdEndCall, 0);
  le32(r, 0);
  out.push_back({"response_end_call", r});
  r = header(rora::kYRTPResponse, rora::kYRTPCmdPing, 0);
  le32(r, 0);
  out.push_back({"response_ping", r});
  // A 16-bit little-endian length, then the text without a terminator: "hello" starts with 05 00.
  auto text16 = [](Bytes& to, const std::string& text) {
    to.push_back(static_cast<uint8_t>(text.size()));
    to.push_back(static_cast<uint8_t>(text.size() >> 8));
    append(to, bytesOf(text));
  };
  r = header(rora::kYRTPResponse, rora::kYRTPCmdInitCaller, 1);
  // Little-endian like the header, so the token 5678 (0x162E) is written as 2E 16 00 00.
  for (uint32_t v : {0u, 1234u, 5678u}) le32(r, v);  // result, value, token
  text16(r, "hello");
  out.push_back({"response_init", r});
  r = header(rora::kYRTPResponse, rora::kYRTPCmdGroup, 0);
  le32(r, 0);
  text16(r, "{}");
  out.push_back({"response_group", r});
  r = header(rora::kYRTPResponse, rora::kYRTPCmdGroupMessage, 0);
  le32(r, 0);
  // Unlike the group response above, this text has no length in front; it runs to the end of the
  // packet.
  append(r, bytesOf("{\"room\":1}"));
  out.push_back({"response_group_message", r});
  // Relayed media has no YRTP header: one type byte, then the RTP packet. The RTCP form further
  // down has a four-byte value between the two.
  Bytes media = {rora::kYRTPAudioRtpRecv};
  append(media, traffic.audio[1]);
  out.push_back({"relay_audio_rtp", media});
  media = {rora::kYRTPVideoRtpRecv};
  append(media, traffic.video[0]);
  out.push_back({"relay_video_rtp", media});
  media = {rora::kYRTPVideoRtcp};
  le32(media, 0x01020304);
  append(media, traffic.rtcp[1]);
  out.push_back({"relay_video_rtcp", media});
  return out;
}

void yrtpSeeds(const testing_support::RtpTraffic& traffic) {
  const std::vector<NamedPacket> packets = yrtpPackets(traffic);
  for (const NamedPacket& p : packets) write("yrtp_packet", p.name, p.bytes);
  // TCP frames: a length that counts itself, then the packet.
  for (uint8_t pattern : {0x00, 0x5A, 0xFF}) {
    // The three streams hold the same frames and differ only in this first byte.
    Bytes stream = {pattern};
    for (const NamedPacket& p : packets) {
      // The 4 is the length field itself: a packet of 21 bytes is announced as 25, written 19 00
      // 00 00.
      le32(stream, static_cast<uint32_t>(p.bytes.size() + 4));
      append(stream, p.bytes);
    }
    char name[32];
    std::snprintf(name, sizeof(name), "stream_%02x", pattern);
    write("tcp_relay_framing", name, stream);
  }
  // After the first byte comes a length of 3, less than the four bytes the length field itself
  // takes.
  write("tcp_relay_framing", "bad_length", {0, 3, 0, 0, 0, 9, 0, 0, 0, 4, 1, 2, 3, 4, 5});
}

// ---- packet capture

Bytes readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Records a short call to a temporary file and takes the finished file as the seed. The traffic
// must hold at least three audio and three video packets.
void captureSeeds(const testing_support::RtpTraffic& traffic) {
  // The process id keeps two runs at the same time from writing to the same file.
  const fs::path path = fs::temp_directory_path() / ("fuzz_seed_capture_" + std::to_string(getpid()));
  {
    // The inner block ends the recorder's life before the file is read below, so anything its
    // destructor still writes is part of the seed.
    rora::ROraPacketRecorder recorder;
    recorder.setOutputFile(path.string());
    recorder.writeEncrypted("{\"callId\":42,\"srtpKey\":\"secret\",\"codec\":\"h264\"}");
    // Audio is stamped 1000000, 1020000 and 1040000, and each video packet 5000 later, so times
    // rise through the whole recording.
    int64_t time = 1000000;
    for (size_t i = 0; i < 3; ++i) {
      rora::YRTPPacketPtr audio = rora::YRTPPacket::create();
      // The packet object only tells the recorder the kind; the media bytes are passed beside it.
      audio->msgType = rora::kYRTPAudioRtpRecv;
      recorder.recordPacket(time, audio, traffic.audio[i].data(), traffic.audio[i].size());
      rora::YRTPPacketPtr video = rora::YRTPPacket::create();
      video->msgType = rora::kYRTPVideoRtpRecv;
      recorder.recordPacket(time + 5000, video, traffic.video[i].data(), traffic.video[i].size());
      time += 20000;
    }
  }
  write("packet_capture_player", "recorded_call", readWhole(path));
  fs::remove(path);
}

// ---- pipe link

void pipeSeeds() {
  // Key and initialization vector must equal those in the pipe_frame_reader target, otherwise its
  // decrypt step would not get these messages back.
  const rora_call::YCrytoMessage crypto(std::string(16, 'k'), std::string(16, 'i'));
  const std::string hello = crypto.encrypt("{\"cmd\":\"request\",\"act\":\"check_device\"}");
  const std::string big = crypto.encrypt(std::string(300, 'x'));
  // A "$" ends each frame, both whole messages and parts.
  std::string frames = hello + "$" + hello + "$";
  // The same message as three parts, out of order: chunk#id#count#index#
  const size_t third = big.size() / 3;
  frames += big.substr(third, third) + "#m1#3#1#$";
  frames += big.substr(0, third) + "#m1#3#0#$";
  // The last part has no length limit, so it takes what the division left over: 640 characters
  // would split into 213, 213 and 214. Together the parts must give the whole text, or the
  // assembled message is not the one encrypted.
  frames += big.substr(2 * third) + "#m1#3#2#$";
  // The target uses the bits of this byte in turn to size its reads: a clear bit reads 7
  // characters, a set bit one more than half of what remains. So 0x00 gives only short reads, 0xFF
  // only large ones and 0xA5 a mixture.
  for (uint8_t pattern : {0x00, 0xA5, 0xFF}) {
    Bytes seed = {pattern};
    append(seed, bytesOf(frames));
    char name[32];
    std::snprintf(name, sizeof(name), "frames_%02x", pattern);
    write("pipe_frame_reader", name, seed);
  }
}

// ---- RTP

Bytes payloadOf(const Bytes& packet) {
  webrtc::ParsedRtpHeader header;
  std::unique_ptr<webrtc::RtpHeaderParser> parser(webrtc::RtpHeaderParser::Create());
  for (webrtc::RtpExtensionType type : fuzzing::kAllExtensions) parser->RegisterRtpHeaderExtension(type, type);
  if (!parser->Parse(packet.data(), packet.size(), &header)) return {};
  // Padding is cut off as well: a packet of 100 bytes with a 20-byte header and 4 bytes of padding
  // gives the 76 bytes between them.
  return Bytes(packet.begin() + header.headerLength, packet.end() - header.paddingLength);
}

// Stream records of the receive path target: [flags, u16 length, packet].
void streamRecord(Bytes& to, uint8_t flags, const Bytes& packet) {
  to.push_back(flags);
  // The high byte goes first here, so 300 is written 01 2C. Only 16 bits are kept, which means a
  // packet must be shorter than 65536 bytes.
  to.push_back(static_cast<uint8_t>(packet.size() >> 8));
  to.push_back(static_cast<uint8_t>(packet.size()));
  append(to, packet);
}

// Takes ownership of the packetizer, so callers pass the result of Create directly; a null one
// gives an empty list. The fragmentation may be null, as it is for the generic and relay formats.
std::vector<Bytes> packetize(webrtc::RtpPacketizer* raw, const Bytes& frame, const webrtc::RTPFragmentationHeader* f) {
  std::unique_ptr<webrtc::RtpPacketizer> packetizer(raw);
  std::vector<Bytes> out;
  if (!packetizer) return out;
  packetizer->SetPayloadData(frame.data(), frame.size(), f);
  // Each packet is written here, so the payload limit given to the packetizer must not exceed
  // 1500; the callers use 200 to 1200.
  uint8_t buffer[1500];
  size_t length = 0;
  bool last = false;
  while (packetizer->NextPacket(buffer, &length, &last)) {
    out.emplace_back(buffer, buffer + length);
    if (last) break;
  }
  return out;
}

Bytes hevcAccessUnit() {
  Bytes au = {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF, 0x01, 0x60};  // VPS (start)
  HEVC::test::SpsFields fields;
  // The same fields serve both parameter sets: the second changes the sub-layers and the chroma
  // format but keeps 640 by 368.
  fields.width = 640;
  fields.height = 368;
  append(au, HEVC::test::MakeSps(fields));
  fields.maxSubLayersMinus1 = 2;
  fields.chromaFormatIdc = 3;
  append(au, HEVC::test::MakeSps(fields));
  append(au, {0, 0, 0, 1, 0x44, 0x01, 0xC1, 0x72, 0xB4, 0x62, 0x40});  // PPS
  append(au, {0, 0, 1, 0x26, 0x01, 0xAF, 0x06});                      // IDR slice
  // The filler runs from 0x10 to 0xD7 and repeats. It never contains a zero, so no start code can
  // appear inside the slice. It makes the slice 604 bytes long after its start code, more than the
  // 200-byte limit used later but less than 1200.
  for (int i = 0; i < 600; ++i) au.push_back(static_cast<uint8_t>(0x10 + i % 200));
  return au;
}

void rtpSeeds() {
  const testing_support::RtpTraffic traffic = testing_support::recordRtpTraffic();
  yrtpSeeds(traffic);
  captureSeeds(traffic);

  // The counter runs on across the three lists, so no name repeats; with at most four packets from
  // each there are up to twelve files.
  size_t n = 0;
  for (const auto* list : {&traffic.video, &traffic.audio, &traffic.padding})
    for (size_t i = 0; i < list->size() && i < 4; ++i) write("rtp_header", "packet_" + std::to_string(n++), (*list)[i]);

  // Feedback from the peer of the fuzzed module: the module is the peer here.
  testing_support::RtpTrafficIds ids;
  // The roles are swapped: this sender uses the remote ids of the fuzzed module and has that
  // module's local id as its peer, so that its feedback is about the module's own stream.
  ids.videoSsrc = fuzzing::kRemoteSsrc;
  ids.audioSsrc = fuzzing::kRemoteSsrc + 1;
  ids.peerSsrc = fuzzing::kLocalSsrc;
  ids.firstVideoSequenceNumber = 1000;
  const testing_support::RtpTraffic peer = testing_support::recordRtpTraffic(ids);
  for (size_t i = 0; i < peer.rtcp.size(); ++i) write("rtcp_receiver", "compound_" + std::to_string(i), peer.rtcp[i]);

  // The first byte is 0 for the video stream and 1 for the audio stream; the records follow it.
  Bytes video = {0};
  for (const Bytes& p : traffic.video) streamRecord(video, 33, p);
  // Repeats the last video packet with flags 0x85, so the list must not be empty.
  streamRecord(video, 0x80 | 5, traffic.video.back());  // as relay chunks
  write("rtp_receive_path", "video_stream", video);
  Bytes audio = {1};
  for (const Bytes& p : traffic.audio) streamRecord(audio, 20, p);
  write("rtp_receive_path", "audio_stream", audio);

  // Depacketizers: the module's own H.264 payloads, and our packetizers' other formats.
  n = 0;
  for (const Bytes& p : traffic.video) {
    const Bytes payload = payloadOf(p);
    write("depacketizer_h264", "payload_" + std::to_string(n), payload);
    write("depacketizer_layered_h264", "payload_" + std::to_string(n), payload);
    // Raised only after both writes, so a given number names the same payload in both folders.
    ++n;
  }
  const Bytes hevc = hevcAccessUnit();
  n = 0;
  // The counter is not reset between the two limits, otherwise the packets for 1200 would
  // overwrite those for 200.
  for (size_t max : {200, 1200}) {
    webrtc::RTPFragmentationHeader f;
    testing_support::fragmentAtStartCodes(hevc.data(), hevc.size(), &f);
    for (const Bytes& p :
         packetize(webrtc::RtpPacketizer::Create(webrtc::kRtpVideoH265, max, nullptr, webrtc::kVideoFrameKey), hevc, &f))
      write("depacketizer_h265", "payload_" + std::to_string(n++), p);
  }
  n = 0;
  // The generic format takes the HEVC bytes as plain data, without fragmentation. Key and delta
  // frames share one counter, so both sets are kept.
  for (webrtc::FrameType type : {webrtc::kVideoFrameKey, webrtc::kVideoFrameDelta})
    for (const Bytes& p : packetize(webrtc::RtpPacketizer::Create(webrtc::kRtpVideoGeneric, 300, nullptr, type), hevc, nullptr))
      write("depacketizer_generic", "payload_" + std::to_string(n++), p);
  n = 0;
  for (uint8_t h265 : {0, 1}) {
    // The choice yields a temporary, a copy of the HEVC frame or the H.264 payload, which the
    // reference keeps alive for this round of the loop.
    const Bytes& frame = h265 ? hevc : payloadOf(traffic.video[0]);
    for (const Bytes& p : packetize(webrtc::RtpPacketizer::CreateRelay(400), frame, nullptr)) {
      // The byte in front tells the two codecs apart, 0 for H.264 and 1 for H.265, since the
      // chunks of both go into one folder.
      Bytes seed = {h265};
      append(seed, p);
      write("depacketizer_relay", "chunk_" + std::to_string(n++), seed);
    }
  }
}

// ---- binary message records: big-endian id and length, then the value

Bytes entry(uint32_t id, const Bytes& value) {
  Bytes out;
  be32(out, id);
  // The length counts the value alone, not the eight bytes before it. Id 30 with the value 1024
  // becomes 00 00 00 1E, 00 00 00 04, 00 00 04 00.
  be32(out, static_cast<uint32_t>(value.size()));
  append(out, value);
  return out;
}
// A negative number is written in two's complement: -1 becomes FF FF FF FF.
Bytes int32Value(int32_t v) {
  Bytes out;
  be32(out, static_cast<uint32_t>(v));
  return out;
}
Bytes int64Value(int64_t v) {
  Bytes out;
  // The high half goes first, shifted as unsigned so that no sign bits come in. 1700000000000
  // becomes 00 00 01 8B CF E5 68 00.
  be32(out, static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
  be32(out, static_cast<uint32_t>(v));
  return out;
}

// The inner lists are built first, because entry() writes the size of a finished value. Entries 5
// to 8 of the record each hold such a list as their value.
void recordSeeds() {
  Bytes property;
  append(property, entry(30, int32Value(1024)));
  append(property, entry(32, int32Value(2)));
  append(property, entry(33, bytesOf("jpg")));
  Bytes link;
  append(link, entry(40, bytesOf("link")));
  append(link, entry(42, int32Value(7)));
  append(link, entry(47, bytesOf("A title")));
  append(link, entry(48, bytesOf("https://example.org/")));
  Bytes quote;
  append(quote, entry(80, int32Value(12345)));
  append(quote, entry(81, int64Value(1700000000000LL)));
  append(quote, entry(86, bytesOf("quoted text")));
  Bytes mention;
  append(mention, entry(101, int32Value(777)));
  append(mention, entry(102, int32Value(0)));
  append(mention, entry(103, int32Value(5)));
  Bytes record;
  append(record, entry(1, bytesOf("message text")));
  append(record, entry(5, property));
  append(record, entry(6, link));
  // Ids 6 and 8 are added twice, so the seed also shows an id that repeats within one record.
  append(record, entry(6, link));
  append(record, entry(7, quote));
  append(record, entry(8, mention));
  append(record, entry(8, mention));
  write("binnet_record", "full_record", record);
  write("binnet_record", "property_only", entry(5, property));
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is needed; otherwise nothing is written and the exit code is 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return 2;
  }
  // Must come before the seed functions, since write() builds its paths from it. A relative folder
  // is taken from the current directory.
  g_root = argv[1];
  rtpSeeds();
  pipeSeeds();
  recordSeeds();
  std::printf("seeds written under %s\n", argv[1]);
  return 0;
}
