// Stored strings, counts, class tags and attribute blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "jw/archive.h"
#include "jw/cursor.h"
#include "support/drawing_writer.h"

namespace tarnwick {
namespace {

using testing::Bytes;
using testing::ByteWriter;

// Each case gives the stored bytes, the text expected from them and the number of bytes the read
// must take; bytes left after that number belong to whatever follows.
struct StringCase {
  const char* label;
  Bytes stored;
  std::u16string text;
  bool wide;  // sets MojiEncode
  size_t consumed;
};

class StoredString : public ::testing::TestWithParam<StringCase> {};

// Reading and skipping must agree on the length and the wide flag. For "short",
// {0x03,'a','b','c','z'}, both stop at 4 and leave the 'z' unread.
TEST_P(StoredString, DecodesAndConsumesExactly) {
  const StringCase& c = GetParam();
  ByteCursor cur(c.stored.data(), c.stored.size());
  bool moji = false;
  EXPECT_EQ(c.text, ReadCString(cur, ByteTextDecoder::ForThread(), moji));
  EXPECT_EQ(c.wide, moji);
  EXPECT_EQ(c.consumed, cur.position());

  // A second cursor from the start, since the first one has already moved past the string.
  ByteCursor skip(c.stored.data(), c.stored.size());
  bool moji2 = false;
  SkipCString(skip, moji2);
  EXPECT_EQ(c.consumed, skip.position()) << "skipping must consume what reading consumes";
  EXPECT_EQ(c.wide, moji2);
}

// Narrows each int to one byte, so a case can mix characters and raw byte values in one list.
Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}

// Forms these cases show: one length byte; 0xFF then a 16-bit little-endian length (long_form: FF
// 02 00 gives 2, so 5 bytes); FF FE FF marking wide text, then a length in UTF-16 units (wide: 2
// units, 8 bytes), with a further 0xFF escaping to a 16-bit length. A zero inside the text ends
// the text but not the bytes taken, and a string cut by the end of the data takes only what is
// there.
INSTANTIATE_TEST_SUITE_P(
    Forms, StoredString,
    ::testing::Values(
        StringCase{"empty", B({0x00, 0x41}), u"", false, 1},
        StringCase{"short", B({0x03, 'a', 'b', 'c', 'z'}), u"abc", false, 4},
        StringCase{"embedded_zero_ends_text", B({0x03, 'a', 0, 'c'}), u"a", false, 4},
        StringCase{"long_form", B({0xFF, 0x02, 0x00, 'h', 'i'}), u"hi", false, 5},
        StringCase{"wide_empty", B({0xFF, 0xFE, 0xFF, 0x00}), u"", true, 4},
        StringCase{"wide", B({0xFF, 0xFE, 0xFF, 0x02, 0x42, 0x30, 0x44, 0x30}), u"\u3042\u3044", true, 8},
        StringCase{"wide_escaped_length", B({0xFF, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 0x41, 0x00}), u"A", true, 8},
        StringCase{"wide_ends_at_u0000", B({0xFF, 0xFE, 0xFF, 0x02, 0x41, 0x00, 0x00, 0x00}), u"A", true, 8},
        StringCase{"cp932", B({0x04, 0x90, 0x7D, 0x96, 0xCA}), u"\u56F3\u9762", false, 5},
        StringCase{"cut_by_end_of_file", B({0x05, 'a', 'b'}), u"ab", false, 3},
        StringCase{"cut_inside_character", B({0x02, 'a', 0x82}), u"a\u30FB", false, 3},
        StringCase{"nothing_left", B({}), u"", false, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// After the 0xFF the 16-bit 0xFFFF is itself the length, so 3 header bytes plus 65535 characters
// are taken and the '!' after them is left.
TEST(StoredString, LengthFFFFIsALengthNotAnEscape) {
  ByteWriter w;
  w.u8(0xFF).u16(0xFFFF).bytes(std::string(65535, 'x')).u8('!');
  ByteCursor cur(w.data().data(), w.size());
  bool moji = false;
  std::u16string s = ReadCString(cur, ByteTextDecoder::ForThread(), moji);
  EXPECT_EQ(65535u, s.size());
  EXPECT_EQ(3u + 65535u, cur.position());
}

// The length 7 covers 'a' through 'c'; CR, LF and tab go, the space stays, giving "a bc".
TEST(StoredString, CleanVariantDropsControlsOnly) {
  Bytes b = B({0x07, 'a', '\r', '\n', ' ', 'b', '\t', 'c'});
  ByteCursor cur(b.data(), b.size());
  bool moji = false;
  EXPECT_EQ(u"a bc", ReadCStringClean(cur, ByteTextDecoder::ForThread(), moji));
}

TEST(ByteTexts, Cp932InMicrosoftsMapping) {
  struct Case {
    Bytes in;
    std::u16string out;
  } cases[] = {
      {B({0x5C, 0x7E}), u"\\~"},             // backslash and tilde, not yen and overline
      {B({0x81, 0x60}), u"\uFF5E"},           // wave dash as full-width tilde
      {B({0x87, 0x40}), u"\u2460"},           // NEC special: circled one
      {B({0xFA, 0x40}), u"\u2170"},           // IBM extension: small roman one
      {B({0xB1}), u"\uFF71"},                 // half-width katakana
      {B({0x80, 0xA0, 0xFD}), u"\u0080\uF8F0\uF8F1"},
      {B({0x85, 0x40}), u"\u30FB"},           // unassigned pair: one replacement
      // Control characters beside a Japanese one are themselves too.
      {B({0x82, 0xA0, 0x1A, 0x1C, 0x7F}), u"\u3042\u001A\u001C\u007F"},
  };
  // The input size is printed with a failure so that the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(c.out, AnsiBytesToStr(c.in.data(), c.in.size())) << c.in.size();
}

// An odd last byte is dropped, a zero unit ends the text, and a lone high surrogate is passed on
// as it is.
TEST(ByteTexts, WideBytesToStr) {
  Bytes odd = B({0x41, 0x00, 0x42, 0x00, 0x43});
  EXPECT_EQ(u"AB", WideBytesToStr(odd.data(), odd.size()));
  Bytes nul = B({0x41, 0x00, 0x00, 0x00, 0x42, 0x00});
  EXPECT_EQ(u"A", WideBytesToStr(nul.data(), nul.size()));
  Bytes lone = B({0x00, 0xD8, 0x41, 0x00});
  EXPECT_EQ(std::u16string(u"\xD800" u"A"), WideBytesToStr(lone.data(), lone.size()));
}

// Spaces are kept while tab and other controls go, so a string of controls alone becomes empty.
// Only NaN and the two infinities count as not finite; the largest double still does.
TEST(ByteTexts, RemoveControlsAndFiniteTest) {
  EXPECT_EQ(u" b", StrRemoveControls(u" b\t"));
  EXPECT_EQ(u"", StrRemoveControls(u"\x01\x1f"));
  EXPECT_FALSE(IsFiniteDouble(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(IsFiniteDouble(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(IsFiniteDouble(-std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(IsFiniteDouble(0.0));
  EXPECT_TRUE(IsFiniteDouble(std::numeric_limits<double>::max()));
}

// 5 is read from its 16 bits; 0xFFFF escapes to a 32-bit count, so 70000 follows it, and
// 0xFFFFFFFF after the escape reads as -1.
TEST(Count, ShortAndLongForms) {
  ByteWriter w;
  w.u16(5).u16(0xFFFF).u32(70000).u16(0xFFFF).u32(0xFFFFFFFF);
  ByteCursor cur(w.data().data(), w.size());
  EXPECT_EQ(5, ReadCount(cur));
  EXPECT_EQ(70000, ReadCount(cur));
  EXPECT_EQ(-1, ReadCount(cur)) << "a 32-bit count is signed";
}

// Cut at each place a count can be cut: no bytes, one byte of the 16-bit form, and two of the four
// bytes after the escape.
TEST(Count, EndOfFileInsideACountIsAReadError) {
  for (Bytes b : {B({}), B({0x01}), B({0xFF, 0xFF, 0x01, 0x00})}) {
    ByteCursor cur(b.data(), b.size());
    EXPECT_THROW(ReadCount(cur), ReadError) << b.size();
  }
}

// A new-class tag: 0xFFFF, the value 1, the name's length in 16 bits, then the name bytes.
Bytes NewClass(const std::string& name) {
  ByteWriter w;
  w.u16(0xFFFF).u16(1).u16(static_cast<uint16_t>(name.size())).bytes(name);
  return w.data();
}

// The new class takes the current index 2 and moves archiveIndex to 3. The later tags all name
// index 2: 0x8002 in short form, then 0x7FFF with a 32-bit 0x80000002 and with a plain 2.
TEST(ClassTag, NewClassRegistersUnderTheCurrentIndexAndReferencesFindIt) {
  ClassTagMap map;
  map.archiveIndex = 2;
  ByteWriter w;
  w.bytes(NewClass("CDataSen")).u16(0x8002).u16(0x7FFF).u32(0x80000002).u16(0x7FFF).u32(2);
  ByteCursor cur(w.data().data(), w.size());
  EXPECT_EQ(kKindLine, ReadEntityTag(cur, map));
  EXPECT_EQ(2, map.kindIndex[kKindLine]);
  EXPECT_EQ(3, map.archiveIndex);
  EXPECT_EQ(kKindLine, ReadEntityTag(cur, map));
  EXPECT_EQ(kKindLine, ReadEntityTag(cur, map));
  EXPECT_EQ(kKindLine, ReadEntityTag(cur, map));
  EXPECT_TRUE(cur.atEnd());
}

// Index 0, a value below 0x8000, and indices 5 and 9 name nothing registered, so each gives
// kKindNone, yet each tag's bytes are still taken up to the end.
TEST(ClassTag, ReferencesToNoKnownClassYieldNone) {
  ClassTagMap map;
  map.kindIndex[kKindEnko] = 1;
  ByteWriter w;
  w.u16(0x8000)          // index 0
      .u16(0x7FFE)       // below 0x8000: negative index
      .u16(0x8005)       // never registered
      .u16(0x7FFF).u32(0x80000009);
  ByteCursor cur(w.data().data(), w.size());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kKindNone, ReadEntityTag(cur, map)) << i;
  EXPECT_TRUE(cur.atEnd());
}

// "CDataLine" is not a known class, "cdatasen" shows that names match by case, and 2048 bytes is
// too long to be taken.
TEST(ClassTag, UnknownOrOverlongClassNamesAreReadErrors) {
  for (const std::string& name : {std::string("CDataLine"), std::string("cdatasen"), std::string(2048, 'C')}) {
    ClassTagMap map;
    Bytes b = NewClass(name);
    ByteCursor cur(b.data(), b.size());
    EXPECT_THROW(ReadEntityTag(cur, map), ReadError) << name.substr(0, 12);
  }
  // 2047 bytes fit; a name that is not a known class is still refused, but
  // only after the whole name was taken.
  ClassTagMap map;
  Bytes b = NewClass(std::string(2047, 'C'));
  ByteCursor cur(b.data(), b.size());
  // The error comes only after the 2047 bytes, so the cursor stands at the end of the tag.
  try {
    ReadEntityTag(cur, map);
    ADD_FAILURE();
  } catch (const ReadError&) {
    EXPECT_EQ(b.size(), cur.position());
  }
}

// CDataList registers and moves archiveIndex to 2 but has no kind. The short and long references
// after it are read without error.
TEST(ClassTag, DefinitionTagsRegisterWithoutAKind) {
  ClassTagMap map;
  ByteWriter w;
  w.bytes(NewClass("CDataList")).u16(0x8001).u16(0x7FFF).u32(0x12345678);
  ByteCursor cur(w.data().data(), w.size());
  ReadDefinitionTag(cur, map);
  EXPECT_EQ(2, map.archiveIndex);
  EXPECT_EQ(kKindNone, map.kindOf(1));
  ReadDefinitionTag(cur, map);
  ReadDefinitionTag(cur, map);
  EXPECT_TRUE(cur.atEnd());
}

// One byte of a 16-bit tag: the cut tag throws rather than yielding a kind.
TEST(ClassTag, EndOfFileAtATagIsAReadError) {
  Bytes b = B({0xFF});
  ClassTagMap map;
  ByteCursor cur(b.data(), b.size());
  EXPECT_THROW(ReadEntityTag(cur, map), ReadError);
}

// Group (u32), style (u8) and colour (u16), then four u16 values 3, 4, 5 and 6. Version 350 has no
// pen width, so 3 becomes the layer, 5 the flag, and 13 bytes are read; 351 takes 3 as the width
// and 4 as the layer, so 15 bytes are read. The width is preset to 99 to show that 350 sets it to
// 0.
TEST(Attribute, OldFilesStoreNoPenWidth) {
  ByteWriter w;
  w.u32(7).u8(100).u16(10).u16(3).u16(4).u16(5).u16(6);
  for (int version : {350, 351}) {
    ByteCursor cur(w.data().data(), w.size());
    TEntJwwAttr a;
    a.nPenWidth = 99;
    ReadEntAttr(cur, version, a);
    EXPECT_EQ(7u, a.lGroup);
    EXPECT_EQ(100, a.nPenStyle);
    EXPECT_EQ(10, a.nPenColor);
    if (version == 350) {
      EXPECT_EQ(13u, cur.position());
      EXPECT_EQ(0, a.nPenWidth);
      EXPECT_EQ(3, a.nLayer);
      EXPECT_EQ(5, a.sFlg);
    } else {
      EXPECT_EQ(15u, cur.position());
      EXPECT_EQ(3, a.nPenWidth);
      EXPECT_EQ(4, a.nLayer);
    }
  }
}

TEST(Attribute, CopyTakesAllSevenFields) {
  // Aggregate order is lGroup, nPenStyle, nPenColor, nPenWidth, nLayer, nGLayer, sFlg.
  TEntJwwAttr a{1, 2, 3, 4, 5, 6, 7}, b;
  CopyEntAttr(a, b);
  EXPECT_EQ(a.lGroup, b.lGroup);
  EXPECT_EQ(a.nPenStyle, b.nPenStyle);
  EXPECT_EQ(a.nPenColor, b.nPenColor);
  EXPECT_EQ(a.nPenWidth, b.nPenWidth);
  EXPECT_EQ(a.nLayer, b.nLayer);
  EXPECT_EQ(a.nGLayer, b.nGLayer);
  EXPECT_EQ(a.sFlg, b.sFlg);
}

// Only 2 of 4 bytes are there: the call returns 2 and fills the low half little-endian with
// 0x1234, keeping 0xAABB in the high half; at the end it returns 0.
TEST(Cursor, ShortNumberKeepsTheBytesThatDidNotCome) {
  Bytes b = B({0x34, 0x12});
  ByteCursor cur(b.data(), b.size());
  uint32_t x = 0xAABBCCDD;
  EXPECT_EQ(2u, cur.num(x));
  EXPECT_EQ(0xAABB1234u, x);
  EXPECT_EQ(0u, cur.num(x));
}

}  // namespace
}  // namespace tarnwick
