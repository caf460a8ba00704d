/*
 * Pins down how split messages are put back together, first on the assembler alone and then
 * through the frame reader. A part has the form chunk#id#count#index#, and the reader takes '$' as
 * the end of a frame. The assembler tests hand parts to addPart() and read the joined text from
 * its out argument; the reader tests push raw reads in and compare the finished messages with the
 * bytes still held back. No assembler or reader is shared between tests, so slots and tails never
 * carry over.
 */
#include "orlix_call_process/yipc/messagepartassembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rora_call::MessageFrameReader;
using rora_call::MessagePartAssembler;
using Messages = std::vector<std::string>;

// One reader takes all reads in order, so a tail left by one read can be completed by the next.
Messages feedAll(MessageFrameReader& reader, const std::vector<std::string>& reads) {
  Messages out;
  for (const auto& r : reads) reader.feed(r, out);
  return out;
}

TEST(MessagePartAssemblerTest, ParsePartNeedsFourFieldsAndNumbers) {
  MessagePartAssembler a;
  // Exactly four fields, each closed by '#', are needed: the extra '#' in "ab#m1#3#2##" makes a
  // fifth. Numbers may have a leading space or trailing letters (" 3" is 3, "-1x" is -1), but no
  // digits at all, or a value beyond int, refuses the piece.
  struct Case { const char* piece; bool ok; const char* chunk; const char* id; int count; int index; } cases[] = {
      {"ab#m1#3#2#", true, "ab", "m1", 3, 2},
      {"ab#m1# 3#-1x#", true, "ab", "m1", 3, -1},
      {"ab#m1#3#2##", false, "", "", 0, 0},
      {"ab#m1#x#2#", false, "", "", 0, 0},
      {"ab#m1#3#", false, "", "", 0, 0},
      {"ab#m1#99999999999#0#", false, "", "", 0, 0},
      {"#m#1#0#", true, "", "m", 1, 0},
  };
  for (const auto& c : cases) {
    std::string chunk, id;
    int count = 0, index = 0;
    ASSERT_EQ(a.parsePart(c.piece, chunk, id, count, index), c.ok) << c.piece;
    if (!c.ok) continue;
    EXPECT_EQ(chunk, c.chunk);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(index, c.index);
  }
}

TEST(MessagePartAssemblerTest, JoinsInIndexOrderAndKeepsMessagesApart) {
  MessagePartAssembler a;
  std::string m;
  // The parts of "A" arrive as 2, 0, 1 with those of "B" in between; the call that brings a
  // message to its count returns true.
  EXPECT_FALSE(a.addPart("A", 3, 2, "cc", m));
  EXPECT_FALSE(a.addPart("B", 2, 1, "yy", m));
  EXPECT_FALSE(a.addPart("A", 3, 0, "aa", m));
  EXPECT_TRUE(a.addPart("B", 2, 5, "zz", m));  // an index gap is fine: only the order counts
  EXPECT_EQ(m, "yyzz");
  EXPECT_TRUE(a.addPart("A", 3, 1, "bb", m));
  EXPECT_EQ(m, "aabbcc");
}

TEST(MessagePartAssemblerTest, CountRules) {
  MessagePartAssembler a;
  std::string m;
  // 2000 is the highest count accepted.
  EXPECT_FALSE(a.addPart("big", 2001, 0, "x", m));
  EXPECT_EQ(a.slotCount(), 0) << "a refused part stores nothing";
  EXPECT_FALSE(a.addPart("max", 2000, 0, "x", m));
  EXPECT_EQ(a.slotCount(), 1);
  // The first part's count holds for the slot.
  EXPECT_FALSE(a.addPart("c3", 3, 0, "a", m));
  // The slot was opened with a count of 3, so this second part does not complete it although it
  // says 2.
  EXPECT_FALSE(a.addPart("c3", 2, 1, "b", m));
  EXPECT_TRUE(a.addPart("c3", 2, 2, "c", m));
  EXPECT_EQ(m, "abc");
  // Counts of 0 and 1 complete at once; a negative count completes as an empty text.
  EXPECT_TRUE(a.addPart("one", 1, 7, "solo", m) && m == "solo");
  EXPECT_TRUE(a.addPart("zero", 0, 0, "z", m) && m == "z");
  EXPECT_TRUE(a.addPart("neg", -1, 0, "lost", m) && m.empty());
}

TEST(MessagePartAssemblerTest, RepeatedIndexLosesTheMessage) {
  MessagePartAssembler a;
  std::string m;
  EXPECT_FALSE(a.addPart("d", 2, 0, "a", m));
  // The count of 2 is reached, but both parts have index 0, so the message is given up.
  EXPECT_FALSE(a.addPart("d", 2, 0, "b", m));
  // The slot was freed: the same id opens a new message.
  EXPECT_FALSE(a.addPart("d", 2, 1, "y", m));
  EXPECT_TRUE(a.addPart("d", 2, 0, "x", m) && m == "xy");
  // A lowest index of -2 counts as repeated.
  EXPECT_FALSE(a.addPart("e", 1, -2, "q", m));
}

TEST(MessagePartAssemblerTest, EmptyIdMatchesAFreeSlot) {
  MessagePartAssembler a;
  std::string m;
  EXPECT_TRUE(a.addPart("f", 1, 0, "x", m));  // leaves one free slot behind
  // A free slot has an empty id, so this part matches the slot "f" gave back and completes at once
  // with no text, despite its count of 5.
  EXPECT_TRUE(a.addPart("", 5, 0, "ignored", m));
  EXPECT_TRUE(m.empty());
}

TEST(MessagePartAssemblerTest, RingReuseAfterTwoHundredPendingMessages) {
  MessagePartAssembler a;
  std::string m;
  for (int i = 0; i < 200; ++i) EXPECT_FALSE(a.addPart("p" + std::to_string(i), 2, 0, "a", m));
  EXPECT_FALSE(a.addPart("new", 2, 0, "n0", m));  // takes slot 0 from "p0"
  EXPECT_EQ(a.slotCount(), 200);
  // Its slot is gone, so this part counts as the first of a new "p0" and waits; "p5" below was not
  // displaced and still completes.
  EXPECT_FALSE(a.addPart("p0", 2, 1, "b", m)) << "p0 lost its first part";
  EXPECT_TRUE(a.addPart("new", 2, 1, "n1", m) && m == "n0n1");
  EXPECT_TRUE(a.addPart("p5", 2, 1, "b", m) && m == "ab");
}

TEST(MessageFrameReaderTest, CutsReadsIntoMessages) {
  // pending is the number of bytes after the last '$'. A joined message comes out where its last
  // part arrives, hence "a0a1" between "w1" and "w2".
  struct Case { const char* name; std::vector<std::string> reads; Messages messages; size_t pending; } cases[] = {
      {"two whole frames", {"aa$bb$"}, {"aa", "bb"}, 0},
      {"empty pieces skipped", {"$$aa$$"}, {"aa"}, 0},
      {"tail waits for its terminator", {"aa$b"}, {"aa"}, 1},
      {"frame split over two reads", {"aa$bb", "b$cc$"}, {"aa", "bbb", "cc"}, 0},
      {"frame split over three reads", {"x", "y", "z$"}, {"xyz"}, 0},
      {"whole, last part, whole", {"a1#m#2#1#$", "w1$a0#m#2#0#$w2$"}, {"w1", "a0a1", "w2"}, 0},
      {"part frame split across reads", {"ab#m#1#", "0#$"}, {"ab"}, 0},
      {"malformed part dropped", {"ab#m#x#0#$ok$"}, {"ok"}, 0},
  };
  for (const auto& c : cases) {
    MessageFrameReader reader;
    EXPECT_EQ(feedAll(reader, c.reads), c.messages) << c.name;
    EXPECT_EQ(reader.pendingBytes(), c.pending) << c.name;
  }
}

TEST(MessageFrameReaderTest, OverLongTailIsDroppedUpToItsTerminator) {
  MessageFrameReader reader(8);
  Messages out;
  reader.feed("ok$12345", out);
  // 5 bytes were held and 4 more make 9, above the cap of 8. The tail is dropped and everything up
  // to the next '$' goes with it, so "more of it" and "end" never come out.
  reader.feed("6789", out);  // 9 bytes pending: over the cap
  EXPECT_EQ(reader.pendingBytes(), 0u);
  reader.feed("more of it", out);
  reader.feed("end$next$", out);
  EXPECT_EQ(out, (Messages{"ok", "next"}));
  // A frame of exactly the cap is kept.
  reader.feed("12345678", out);
  reader.feed("$", out);
  EXPECT_EQ(out.back(), "12345678");
}

}  // namespace
