// SPDX-License-Identifier: MIT
// The copy of a piece of text into a line as it is scanned: a source name,
// a string argument, or the text of a format between two directives.
#ifndef DYNLOG_PIECE_COPY_H
#define DYNLOG_PIECE_COPY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__ARM_FEATURE_SIMD32)
#include <arm_acle.h>
#endif

namespace dynlog {

// What ends a piece: the text's end (kText), or also a directive's '%'
// (kDirective).
enum class PieceEnd { kText, kDirective };

namespace piece_word {

using Word = std::uintptr_t;
// A word read from a text of any type.
using AliasedWord __attribute__((may_alias)) = std::uintptr_t;

constexpr Word kOnes = ~Word{0} / 0xff;
constexpr Word kHighs = kOnes * 0x80;
constexpr std::size_t kBytes = sizeof(Word);
// The smallest page size of any system the library runs on.
constexpr std::size_t kBlockBytes = 4096;

// A bit of each byte of w that ends a piece, and of no byte before the
// first of them, so that the lowest bit set is in the first such byte.
#if defined(__ARM_FEATURE_SIMD32)
// 32-bit ARM's byte-wise saturating subtraction: 1 - b is 1 where b is 0
// and 0 for every other byte, exact, two instructions fewer a word than
// the portable test (a piece's words are most of a line's cost there).
template <PieceEnd End>
__attribute__((always_inline)) inline Word piece_end_marks(Word w) {
  Word marks = __uqsub8(kOnes, w);
  if constexpr (End == PieceEnd::kDirective) {
    marks |= __uqsub8(kOnes, w ^ (kOnes * static_cast<unsigned char>('%')));
  }
  return marks;
}
#else
// The high bit of those bytes (bytes after the first may be marked too: a
// byte's borrow moves into the next, which is the byte after it in memory
// on a little-endian machine).
template <PieceEnd End>
__attribute__((always_inline)) inline Word piece_end_marks(Word w) {
  Word marks = (w - kOnes) & ~w;
  if constexpr (End == PieceEnd::kDirective) {
    const Word percent = w ^ (kOnes * static_cast<unsigned char>('%'));
    marks |= (percent - kOnes) & ~percent;
  }
  return marks & kHighs;
}
#endif

}  // namespace piece_word

// How many bytes of a piece its callers have copy_piece_words copy at most,
// and in how many words: the pieces of a line are short, and for those
// copying while scanning costs less than measuring first and copying after.
// Past this the C library's scan, which takes longer to start and less per
// byte, does better.
constexpr std::size_t kWordwisePiece = 64;
constexpr std::size_t kWordwisePieceWords = kWordwisePiece / piece_word::kBytes;

// Copies text to *out as far as the first byte that ends the piece, and
// returns that byte's place in text, with *out moved on as far. Returns null,
// with *out and text moved on by as many words as it copied, when the piece
// does not end within the first `words` words.
//
// The text's first word is read from its first byte, unaligned, where that
// word lies within one 4 KiB block (every page is one or more of them), and
// otherwise from the aligned word that byte is in, with the bytes before it
// shifted out and bytes that end no piece put in their place; the rest a
// whole aligned word at a time. Each word is tested for an end byte and
// stored whole: the bytes after the end in the last word are written (the
// caller leaves room for them) and then not counted. A word may hold bytes
// past the end of the text, though never past the block that holds its
// last byte, and so never in a page it is not in: the C library's own
// string functions read the same. For that reason the address and
// thread sanitizers do not check these reads (they would report those
// bytes, which are never used); the rest of the line's building they check.
template <PieceEnd End>
__attribute__((no_sanitize("address", "thread"))) inline const char *copy_piece_words(
    char **out, const char **text, std::size_t words) {
  using namespace piece_word;
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                "piece_end_marks marks the first end byte by the lowest bits");
  char *at = *out;
  auto skip = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(*text) & (kBytes - 1));
  const char *word = *text - skip;
  Word w;
  if ((reinterpret_cast<std::uintptr_t>(*text) & (kBlockBytes - 1)) <= kBlockBytes - kBytes) {
    std::memcpy(&w, *text, kBytes);
  } else {
    w = *reinterpret_cast<const AliasedWord *>(word) >> (8 * skip);
    w |= ~(~Word{0} >> (8 * skip));
  }
  for (;;) {
    const Word marks = piece_end_marks<End>(w);
    // A line with room has a buffer; the analyser cannot know that.
    // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker)
    std::memcpy(at, &w, kBytes);
    if (marks != 0) {
      const auto first = static_cast<std::size_t>(__builtin_ctzl(marks)) / 8;
      *out = at + first;
      return word + skip + first;
    }
    at += kBytes - skip;
    word += kBytes;
    if (--words == 0) break;
    w = *reinterpret_cast<const AliasedWord *>(word);
    skip = 0;
  }
  *out = at;
  *text = word;
  return nullptr;
}

}  // namespace dynlog

#endif
